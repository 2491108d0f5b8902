// The small behaviour loop of a 3D pet: rest a few seconds, walk to a random point along the floor, rest again;
// the user may drag it. No triggers, reactions, pointer gaze or falling: those belong to the video sprite.

import { FrameLoop } from './frameLoop';
import { clampDragY, clampToRange, floorLineY, rangeMax, rangeMin, signOf, stepToward } from './geometry';
import { sampleTime } from './motion';
import {
  RESTING_ACTION, WALK_SPEED_PX_PER_S, type EngineEnv, type SpriteController, type SpriteRenderer, type WalkerState,
} from './types';

export const WALKER_REST_MIN_MS = 2000;
export const WALKER_REST_SPAN_MS = 4000;

export interface GlbWalkerOptions {
  /** The pet may be dragged (default true). */
  interactive?: boolean;
}

export class GlbWalker implements SpriteController {
  private state: WalkerState = 'idle';
  private targetX = 0;
  private dwellUntil = 0;
  private readonly speed = WALK_SPEED_PX_PER_S;
  private disposed = false;
  private interactive: boolean;
  private lastSampleAt = Number.NEGATIVE_INFINITY;
  private readonly loop: FrameLoop;

  constructor(
    private readonly renderer: SpriteRenderer,
    options: GlbWalkerOptions,
    private readonly env: EngineEnv,
  ) {
    this.interactive = options.interactive ?? true;
    this.loop = new FrameLoop(env, (t, dt) => this.tick(t, dt));
    renderer.setPositionPx(0, floorLineY(renderer.screenBoundsPx));
    this.enterIdle(env.now());
  }

  start(): void {
    if (!this.disposed) this.loop.start();
  }

  dispose(): void {
    this.disposed = true;
    this.loop.stop();
  }

  getState(): WalkerState {
    return this.state;
  }

  setInteractive(enabled: boolean): void {
    this.interactive = enabled;
    if (!enabled && this.state === 'dragged') this.enterIdle(this.env.now());
  }

  beginDrag(clientX: number, clientY: number, at?: number): void {
    if (!this.interactive) return;
    this.state = 'dragged';
    this.lastSampleAt = sampleTime(at, this.env.now());
    this.renderer.play(RESTING_ACTION);
    this.applyDrag(clientX, clientY);
  }

  drag(clientX: number, clientY: number, at?: number): void {
    if (this.state !== 'dragged') return;
    // A sample that arrives after a newer one would pull the pet back.
    const when = sampleTime(at, this.env.now());
    if (when < this.lastSampleAt) return;
    this.lastSampleAt = when;
    this.applyDrag(clientX, clientY);
  }

  endDrag(): void {
    if (this.state === 'dragged') this.enterIdle(this.env.now());
  }

  tick(now: number, dt: number): void {
    if (this.disposed) return;
    if (this.state === 'idle') {
      if (now >= this.dwellUntil) this.enterWalk();
    } else if (this.state === 'walk') {
      const x0 = this.renderer.worldX;
      const x = stepToward(x0, this.targetX, this.speed, dt);
      this.renderer.setPositionPx(x, this.renderer.worldY);
      this.renderer.setFacing(signOf(this.targetX - x0));
      if (x === this.targetX) this.enterIdle(now);
    }
  }

  private enterIdle(now: number): void {
    this.state = 'idle';
    this.renderer.play(RESTING_ACTION);
    this.dwellUntil = now + WALKER_REST_MIN_MS + this.env.random() * WALKER_REST_SPAN_MS;
  }

  private enterWalk(): void {
    const b = this.renderer.screenBoundsPx;
    const min = rangeMin(b, null);
    this.targetX = min + this.env.random() * (rangeMax(b, null) - min);
    this.state = 'walk';
    this.renderer.play(this.pickGlbWalkClip());
    this.renderer.setFacing(this.targetX >= this.renderer.worldX ? 1 : -1);
  }

  private pickGlbWalkClip(): string {
    if (this.renderer.hasClip('walk')) return 'walk';
    if (this.renderer.hasClip('run')) return 'run';
    return RESTING_ACTION;
  }

  private applyDrag(clientX: number, clientY: number): void {
    const b = this.renderer.screenBoundsPx;
    // The feet go to the pointer: no offset between the grab point and the feet.
    this.renderer.setPositionPx(clampToRange(clientX - b.halfW, b, null), clampDragY(b.halfH - clientY, b));
  }
}
