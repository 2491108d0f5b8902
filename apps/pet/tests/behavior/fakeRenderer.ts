// A renderer that draws nothing and records what the engine asks of it.

import type { ActionKey, ScreenBounds, ScreenRect, SpriteRenderer } from '../../src/engine/behavior/types';
import type { SpriteManifest } from '../../src/engine/manifests';

export interface FakeRendererOptions {
  /** Keys the manifest names (hasAction). */
  actions: readonly ActionKey[];
  /** Keys with a clip for the current mode (hasClip); default: every action. */
  clips?: readonly ActionKey[];
  width?: number;
  height?: number;
  /** Height of the drawn box; null for no screen rectangle. */
  spriteHeight?: number | null;
}

export class FakeRenderer implements SpriteRenderer {
  readonly plays: ActionKey[] = [];
  readonly facings: number[] = [];
  readonly positions: Array<[number, number]> = [];
  facing = 1;
  current: ActionKey | null = null;
  worldX = 0;
  worldY = 0;
  width: number;
  height: number;
  spriteHeight: number | null;
  disposed = false;
  private actionSet: Set<ActionKey>;
  private clipSet: Set<ActionKey>;
  private bounds: ScreenBounds;
  /** Set to false to keep no history (benchmarks). */
  record = true;
  /** Whether what the last play asked for is on screen yet (a real runtime takes a while to start a clip). */
  shown = true;

  constructor(options: FakeRendererOptions) {
    this.actionSet = new Set(options.actions);
    this.clipSet = new Set(options.clips ?? options.actions);
    this.width = options.width ?? 1920;
    this.height = options.height ?? 1080;
    this.spriteHeight = options.spriteHeight === undefined ? 200 : options.spriteHeight;
    this.bounds = { halfW: this.width / 2, halfH: this.height / 2 };
  }

  load(_manifest: unknown): Promise<void> {
    return Promise.resolve();
  }
  play(key: ActionKey): void {
    if (this.record) this.plays.push(key);
    this.current = key;
  }
  isPlayShown(): boolean {
    return this.shown;
  }
  hasAction(key: ActionKey): boolean {
    return this.actionSet.has(key);
  }
  hasClip(key: ActionKey): boolean {
    return this.actionSet.has(key) && this.clipSet.has(key);
  }
  setFacing(sign: number): void {
    this.facing = sign >= 0 ? 1 : -1;
    if (this.record) this.facings.push(this.facing);
  }
  setPositionPx(x: number, y: number): void {
    this.worldX = x;
    this.worldY = y;
    if (this.record) this.positions.push([x, y]);
  }
  // One record refreshed on each call, so that a benchmark sees only the engine's own allocations.
  private readonly rect: ScreenRect = { x: 0, y: 0, width: 0, height: 0, centerX: 0, topY: 0 };
  getScreenRect(): ScreenRect | null {
    if (this.spriteHeight === null) return null;
    const h = this.spriteHeight;
    const r = this.rect;
    r.centerX = this.bounds.halfW + this.worldX;
    r.y = r.topY = this.bounds.halfH - this.worldY - h;
    r.x = r.centerX - h / 2;
    r.width = r.height = h;
    return r;
  }
  get screenBoundsPx(): ScreenBounds {
    return this.bounds;
  }
  /** A resized window. */
  resize(width: number, height: number): void {
    this.width = width;
    this.height = height;
    this.bounds = { halfW: width / 2, halfH: height / 2 };
  }
  setUserScale(): void {}
  dispose(): void {
    this.disposed = true;
  }
  /** The floor line in world px. */
  get floorY(): number {
    return -this.bounds.halfH + 100;
  }
}

/** A video sprite's manifest naming the given actions, each with both clip formats unless told otherwise. */
export function spriteManifest(
  actions: Record<ActionKey, { durationMs?: number | null; triggers?: string[]; alpha?: boolean; alphaMp4?: boolean }>,
  extra: Partial<SpriteManifest> = {},
): SpriteManifest {
  const out: SpriteManifest['actions'] = {};
  for (const [key, a] of Object.entries(actions)) {
    out[key] = {
      ...(a.alpha === false ? {} : { alpha: `https://cdn.test/${key}.webm` }),
      ...(a.alphaMp4 === false ? {} : { alphaMp4: `https://cdn.test/${key}.mp4` }),
      poster: `https://cdn.test/${key}.png`,
      ...(a.durationMs === undefined ? {} : { durationMs: a.durationMs as number }),
      ...(a.triggers ? { triggers: a.triggers } : {}),
    };
  }
  return { version: 2, assetType: 'video_sprite', defaultAction: 'idle', actions: out, ...extra };
}
