// Gives a video sprite its life on the overlay: where it stands and walks, which clip it shows, how it answers the
// user and the triggers, and how it falls when dropped or thrown. Driven by one animation-frame loop.

import type { ActionKey, SpriteManifest } from '../manifests';
import {
  agedWeight, ambientDelayMs, ambientRows, DWELL_MIN_MS, DWELL_SPAN_MS, followUpCandidates, isNightHour,
  nextMoveRows, pickWeighted, walkDelayMs, type WeightedRow,
} from './ambient';
import { actionDurationMs, DEFAULT_ACTION_DURATION_MS } from './durations';
import { FrameLoop } from './frameLoop';
import {
  computeGaze, DEFAULT_SPRITE_HEIGHT_PX, GAZE_BAND_PX, GAZE_HOLD_MS, GAZE_NOTICE_PX, type GazeChoice, type GazeInput,
} from './gaze';
import { clampDragY, clampToRange, floorLineY, groundLineY, rangeMax, rangeMin, signOf, stepToward } from './geometry';
import { DragTracker, FALL_LANDED, FALL_REBOUNDED, fallStep, releaseFall, sampleTime, type FallBody } from './motion';
import { firstPlayable, isPlayable, pickIdleAction } from './playability';
import { actionReactionMs, adhocReactionMs, GLANCE_MS, triggerReactionMs } from './reactions';
import { TriggerEngine } from './triggerEngine';
import {
  GAZE_KEYS, GLANCE_KEYS, GREETING_KEYS, GRAB_KEYS, HEADPAT_KEYS, NIGHT_REST_ACTION, WALK_SPEED_PX_PER_S,
  type BehaviorControls, type BehaviorOptions, type BehaviorState, type EngineEnv, type Perch, type Personality,
  type SpriteRenderer, type SubjectKind, type TriggerReaction,
} from './types';

/** Homing starts this long after the last interaction, when home is farther than HOME_NEAR_PX. */
export const HOMING_AFTER_MS = 600_000;
export const HOME_NEAR_PX = 60;
export const GLANCE_COOLDOWN_MS = 8000;
/** The longest a reaction waits for its clip to show before its time runs anyway (a load's settle and start bounds). */
export const REACTION_SHOW_WAIT_MS = 10_000;
const FIRST_WALK_MIN_MS = 150_000;
const FIRST_WALK_SPAN_MS = 150_000;
const EXTRA_LEG_CHANCE = 0.4;
const FOLLOW_UP_CHANCE = 0.55;
const SECOND_FOLLOW_UP_CHANCE = 0.25;
// A perch that moves less than this is the same perch (window edges jitter between polls).
const PERCH_SAME_Y_PX = 4;
const PERCH_SAME_X_PX = 8;

/** The controller's clocks, for the overlay's diagnostics and for tests. */
export interface BehaviorTiming {
  dwellUntil: number;
  reactUntil: number;
  ambientNextAt: number;
  walkNextAt: number;
  lastInteractionAt: number;
  ambientQueue: readonly ActionKey[];
  walkLegs: number;
  targetX: number;
  gazeClip: ActionKey | null;
}

export class BehaviorController implements BehaviorControls {
  static readonly GLANCE_KEYS = GLANCE_KEYS;
  static readonly HEADPAT_KEYS = HEADPAT_KEYS;

  private state: BehaviorState = 'idle';
  private targetX = 0;
  private dwellUntil = 0;
  private reactUntil = 0;
  private reactLengthMs = 0;
  private reactAskedAt = 0;
  /** The reaction's clip has shown, so reactUntil counts from then. */
  private reactTimed = true;
  private readonly speed = WALK_SPEED_PX_PER_S;
  private disposed = false;
  private interactive: boolean;
  private roaming: boolean;
  private followMouse: boolean;
  private mouseGaze: boolean;
  private reminders: boolean;
  private quiet = false;
  private paused = false;
  private locked: boolean;
  private homeX: number | null;
  private personality: Personality | string = 'normal';
  private perch: Perch | null = null;
  private readonly fall: FallBody = { x: 0, y: 0, vx: 0, vy: 0, bounced: false };
  private readonly dragging = new DragTracker();
  private pointerWorldX: number | null = null;
  private pointerWorldY: number | null = null;
  private lastInteractionAt: number;
  private facing: 1 | -1 = 1;
  private gazeClip: ActionKey | null = null;
  private gazeHeldUntil = 0;
  // Scratch records of the gaze check: the idle step runs every frame and allocates nothing.
  private readonly gaze: GazeChoice = { clip: '', facing: 1 };
  private readonly gazeInput: GazeInput = { dx: 0, above: 0, below: 0, facing: 1 };
  private readonly hasGazeClips: boolean;
  private lastGlanceAt = 0;
  private ambientNextAt = 0;
  private ambientQueue: ActionKey[] = [];
  private readonly lastAmbientPlayedAt = new Map<ActionKey, number>();
  private walkNextAt = 0;
  private walkLegs = 0;
  private readonly triggerEngine: TriggerEngine;
  private readonly kind: SubjectKind;
  /** Manifest order, for the last fall-back of the walk clip. */
  private readonly actionOrder: readonly ActionKey[];
  private readonly durations = new Map<ActionKey, number>();
  private readonly idleAction: ActionKey;
  private readonly loop: FrameLoop;
  private readonly playable = (key: ActionKey): boolean => isPlayable(this.renderer, key);
  private readonly random = (): number => this.env.random();

  constructor(
    private readonly renderer: SpriteRenderer,
    manifest: SpriteManifest,
    private readonly opts: BehaviorOptions,
    private readonly env: EngineEnv,
  ) {
    const now = env.now();
    this.interactive = opts.interactive ?? true;
    this.roaming = opts.roaming ?? true;
    this.followMouse = opts.followMouse ?? false;
    this.mouseGaze = opts.mouseGaze ?? true;
    this.reminders = opts.reminders ?? true;
    this.locked = opts.locked ?? false;
    this.homeX = finiteOrNull(opts.homeX);
    this.lastInteractionAt = now;
    this.triggerEngine = new TriggerEngine(manifest, env);
    this.actionOrder = Object.keys(manifest.actions);
    for (const key of this.actionOrder) this.durations.set(key, actionDurationMs(manifest, key));
    this.hasGazeClips = GAZE_KEYS.some((key) => renderer.hasClip(key));
    this.kind = manifest.subjectKind === 'pet' ? 'pet' : 'human';
    this.idleAction = pickIdleAction(manifest, (key) => renderer.hasClip(key));
    this.loop = new FrameLoop(env, (t, dt) => this.tick(t, dt));

    // A home stored on a wider window would start the sprite out of reach: start inside the range, keep the home.
    const b = renderer.screenBoundsPx;
    renderer.setPositionPx(clampToRange(this.homeX ?? 0, b, null), floorLineY(b));
    this.enterIdle(now);
    this.scheduleAmbient(now);
    this.walkNextAt = now + FIRST_WALK_MIN_MS + env.random() * FIRST_WALK_SPAN_MS;
  }

  start(): void {
    if (!this.disposed) this.loop.start();
  }

  dispose(): void {
    this.disposed = true;
    this.loop.stop();
    this.triggerEngine.dispose();
  }

  getState(): BehaviorState {
    return this.state;
  }

  timing(): BehaviorTiming {
    return {
      dwellUntil: this.dwellUntil,
      reactUntil: this.reactUntil,
      ambientNextAt: this.ambientNextAt,
      walkNextAt: this.walkNextAt,
      lastInteractionAt: this.lastInteractionAt,
      ambientQueue: [...this.ambientQueue],
      walkLegs: this.walkLegs,
      targetX: this.targetX,
      gazeClip: this.gazeClip,
    };
  }

  /** One step of the state machine; the frame loop calls it, tests may too. */
  tick(now: number, dt: number): void {
    if (this.paused || this.disposed) return;
    switch (this.state) {
      case 'idle': return this.idleStep(now);
      case 'walk': return this.walkStep(now, dt);
      case 'falling': return this.fallStepNow(now, dt);
      case 'reacting': return this.reactStep(now);
      case 'dragged': return;
    }
  }

  // ---- switches ----

  setInteractive(enabled: boolean): void {
    this.interactive = enabled;
    if (!enabled && this.state === 'dragged') this.setOnGround();
  }

  setRoaming(enabled: boolean): void {
    this.roaming = enabled;
    if (!enabled && this.state === 'walk') this.enterIdle(this.env.now());
  }

  setFollowMouse(enabled: boolean): void {
    this.followMouse = enabled;
    if (enabled) return;
    this.pointerWorldX = null;
    this.pointerWorldY = null;
    this.clearGaze();
    if (this.state === 'walk') this.enterIdle(this.env.now());
  }

  setMouseGaze(enabled: boolean): void {
    this.mouseGaze = enabled;
    if (!enabled) this.clearGaze();
  }

  setReminders(enabled: boolean): void {
    this.reminders = enabled;
  }

  setQuiet(enabled: boolean): void {
    this.quiet = enabled;
    if (enabled && (this.state === 'walk' || this.state === 'reacting')) this.enterIdle(this.env.now());
  }

  setPaused(paused: boolean): void {
    this.paused = paused;
    // Paused, the frame step does nothing: no frame is asked for until the unpause, and no trigger needs the memory.
    if (paused) this.loop.suspend();
    else if (!this.disposed) this.loop.resume();
    this.triggerEngine.holdPolls(paused);
  }

  setLocked(locked: boolean): void {
    this.locked = locked;
    if (!locked) return;
    if (this.state === 'walk') this.enterIdle(this.env.now());
    else if (this.state === 'dragged') this.setOnGround();
  }

  isLocked(): boolean {
    return this.locked;
  }

  setHomeX(x: number | null): void {
    this.homeX = finiteOrNull(x);
  }

  setPersonality(personality: Personality | string): void {
    this.personality = personality;
  }

  setPointer(x: number | null, y: number | null): void {
    const known = typeof x === 'number' && typeof y === 'number' && Number.isFinite(x) && Number.isFinite(y);
    this.pointerWorldX = known ? x : null;
    this.pointerWorldY = known ? y : null;
  }

  markInteraction(): void {
    this.lastInteractionAt = this.env.now();
  }

  // ---- motion ----

  beginDrag(clientX: number, clientY: number, at?: number): void {
    if (!this.interactive || this.locked || this.paused) return;
    const now = this.env.now();
    this.lastInteractionAt = now;
    this.ambientQueue.length = 0;
    this.walkLegs = 0;
    this.state = 'dragged';
    this.show(firstPlayable(this.renderer, GRAB_KEYS) ?? this.idleAction);
    const b = this.renderer.screenBoundsPx;
    // The velocity is timed by when the pointer was where, not by when a busy page got round to it.
    this.dragging.begin(clientX, clientY, clientX - b.halfW, b.halfH - clientY, sampleTime(at, now));
  }

  drag(clientX: number, clientY: number, at?: number): void {
    if (this.state !== 'dragged') return;
    const when = sampleTime(at, this.env.now());
    if (!this.dragging.outsideDeadZone(clientX, clientY)) return;
    const b = this.renderer.screenBoundsPx;
    const r = clientX - b.halfW;
    const a = b.halfH - clientY;
    // Taken before the last sample but handled after it: where the pointer was then, so it counts for the throw
    // but does not move the sprite back.
    if (this.dragging.stale(when)) return this.dragging.record(r, a, when);
    this.dragging.sample(r, a, when);
    this.renderer.setPositionPx(clampToRange(r, b, this.perch), clampDragY(a, b));
  }

  /** The release, at `at` on the page clock when the mouse event said when (else every sample counts). */
  endDrag(at?: number): void {
    if (this.state !== 'dragged') return;
    const g = this.groundY();
    const v = this.dragging.releaseVelocity(at === undefined ? undefined : sampleTime(at, this.env.now()));
    if (releaseFall(this.renderer.worldY, g, v.vx, v.vy, this.fall)) {
      this.state = 'falling';
      this.show(this.restingActionFor());
      if (this.fall.vx !== 0) this.setFacingLocal(this.fall.vx);
    } else {
      this.enterIdle(this.env.now());
    }
  }

  setPerch(perch: Perch | null): void {
    const old = this.perch;
    if (!old && !perch) return;
    if (old && perch && Math.abs(perch.groundY - old.groundY) < PERCH_SAME_Y_PX
      && Math.abs(perch.minX - old.minX) < PERCH_SAME_X_PX && Math.abs(perch.maxX - old.maxX) < PERCH_SAME_X_PX) return;
    this.perch = perch ? { minX: perch.minX, maxX: perch.maxX, groundY: perch.groundY } : null;
    if (this.state === 'dragged' || this.state === 'falling') return;
    const b = this.renderer.screenBoundsPx;
    this.renderer.setPositionPx(clampToRange(this.renderer.worldX, b, this.perch), this.groundY());
    if (this.state === 'walk') this.targetX = clampToRange(this.targetX, b, this.perch);
  }

  strollTo(x: number): void {
    if (!Number.isFinite(x) || this.state !== 'idle' || this.locked || this.quiet || this.paused) return;
    this.enterWalk(x);
  }

  goHome(): void {
    if (this.homeX === null) return;
    this.markInteraction();
    if (this.locked || this.state === 'dragged' || this.state === 'falling') return;
    this.ambientQueue.length = 0;
    this.enterWalk(this.homeX);
  }

  recallTo(x: number): void {
    const now = this.env.now();
    const b = this.renderer.screenBoundsPx;
    // An unknown pointer position recalls the sprite where it stands.
    if (!Number.isFinite(x)) x = this.renderer.worldX;
    this.ambientQueue.length = 0;
    this.walkLegs = 0;
    this.renderer.setPositionPx(clampToRange(x, b, this.perch), floorLineY(b));
    this.lastInteractionAt = now;
    const greeting = firstPlayable(this.renderer, GREETING_KEYS);
    if (greeting === null) {
      this.enterIdle(now);
      return;
    }
    this.state = 'reacting';
    this.show(greeting);
    this.timeReaction(now, actionReactionMs(this.durationOf(greeting)));
  }

  // ---- reactions ----

  reactToClick(): void {
    if (!this.interactive || this.paused) return;
    const now = this.env.now();
    this.lastInteractionAt = now;
    if (this.state === 'dragged' || this.state === 'falling') return;
    const r = this.triggerEngine.fireClick(now);
    if (r) this.enterReacting(r, now);
  }

  reactToHeadPat(): boolean {
    if (!this.interactive || this.paused || this.state === 'dragged' || this.state === 'falling') return false;
    this.markInteraction();
    return this.playAdhoc(HEADPAT_KEYS[this.kind]);
  }

  playAdhoc(keys: readonly ActionKey[], mult = 1): boolean {
    if (this.paused || this.quiet || this.state === 'dragged' || this.state === 'falling') return false;
    const a = firstPlayable(this.renderer, keys);
    if (a === null) return false;
    this.ambientQueue.length = 0;
    this.state = 'reacting';
    this.show(a);
    this.timeReaction(this.env.now(), adhocReactionMs(this.durationOf(a), mult));
    return true;
  }

  /** The trigger check of the idle step. */
  maybeReact(now: number): boolean {
    const r = this.triggerEngine.evaluate(now, now - this.lastInteractionAt);
    if (!r) return false;
    this.enterReacting(r, now);
    return true;
  }

  enterReacting(reaction: TriggerReaction, now: number): void {
    this.ambientQueue.length = 0;
    this.state = 'reacting';
    // Trigger actions play as named: the renderer falls back for a clip it lacks.
    this.show(reaction.action);
    this.timeReaction(now, triggerReactionMs(reaction.durationMs));
    this.opts.onReaction?.(reaction);
  }

  /** The weighted rows an ambient sequence starts from, now. */
  ambientCandidates(now: number): WeightedRow[] {
    const resting = this.restingActionFor();
    const out: WeightedRow[] = [];
    for (const [key, weight] of ambientRows(this.kind, this.env.wall.hour(), this.memPercent())) {
      if (key === resting || !this.playable(key)) continue;
      out.push({ key, weight: agedWeight(weight, now, this.lastAmbientPlayedAt.get(key)) });
    }
    return out;
  }

  // ---- internals ----

  private show(key: ActionKey): void {
    // Any clip other than a gaze clip replaces the gaze, so the next gaze check shows it again.
    this.gazeClip = null;
    this.renderer.play(key);
  }

  private durationOf(key: ActionKey): number {
    return this.durations.get(key) ?? DEFAULT_ACTION_DURATION_MS;
  }

  private restingActionFor(): ActionKey {
    return isNightHour(this.env.wall.hour()) && this.playable(NIGHT_REST_ACTION) ? NIGHT_REST_ACTION : this.idleAction;
  }

  private enterIdle(now: number): void {
    this.state = 'idle';
    this.show(this.restingActionFor());
    this.dwellUntil = now + DWELL_MIN_MS + this.env.random() * DWELL_SPAN_MS;
  }

  private setOnGround(): void {
    this.renderer.setPositionPx(this.renderer.worldX, this.groundY());
    this.enterIdle(this.env.now());
  }

  private groundY(): number {
    return groundLineY(this.renderer.screenBoundsPx, this.perch);
  }

  private setFacingLocal(sign: number): void {
    this.facing = signOf(sign);
    this.renderer.setFacing(this.facing);
  }

  private enterWalk(x?: number): void {
    const b = this.renderer.screenBoundsPx;
    if (x === undefined) {
      const min = rangeMin(b, this.perch);
      this.targetX = min + this.env.random() * (rangeMax(b, this.perch) - min);
    } else {
      this.targetX = clampToRange(x, b, this.perch);
      // A walk with a purpose ends any roaming walk's remaining legs.
      this.walkLegs = 0;
    }
    this.state = 'walk';
    this.show(this.pickWalkClip());
    this.setFacingLocal(this.targetX >= this.renderer.worldX ? 1 : -1);
  }

  private pickWalkClip(): ActionKey {
    const right = this.targetX >= this.renderer.worldX;
    const toward = right ? 'walk_right' : 'walk_left';
    const away = right ? 'walk_left' : 'walk_right';
    if (this.playable(toward)) return toward;
    if (this.playable('walk')) return 'walk';
    if (this.playable('run')) return 'run';
    if (this.playable(away)) return away;
    return firstPlayable(this.renderer, this.actionOrder) ?? this.idleAction;
  }

  private walkStep(now: number, dt: number): void {
    const b = this.renderer.screenBoundsPx;
    if (this.followMouse && this.pointerWorldX !== null) this.targetX = clampToRange(this.pointerWorldX, b, this.perch);
    const x0 = this.renderer.worldX;
    const x = stepToward(x0, this.targetX, this.speed, dt);
    this.renderer.setPositionPx(x, this.renderer.worldY);
    this.setFacingLocal(this.targetX - x0);
    if (x !== this.targetX) return;
    if (!this.followMouse && this.walkLegs > 0) {
      this.walkLegs -= 1;
      this.enterWalk();
      return;
    }
    this.scheduleNextWalk(now);
    this.enterIdle(now);
  }

  private fallStepNow(now: number, dt: number): void {
    const b = this.renderer.screenBoundsPx;
    const body = this.fall;
    body.x = this.renderer.worldX;
    body.y = this.renderer.worldY;
    const g = this.groundY();
    const flags = fallStep(body, dt, rangeMin(b, this.perch), rangeMax(b, this.perch), g);
    if (flags & FALL_REBOUNDED) this.setFacingLocal(body.vx);
    if (flags & FALL_LANDED) {
      this.renderer.setPositionPx(body.x, g);
      this.enterIdle(now);
      return;
    }
    this.renderer.setPositionPx(body.x, body.y);
  }

  // A reaction lasts its length from when its clip shows: under load a clip may take seconds to start, and a short
  // reaction timed from the request would end unseen. A clip that never shows starts the clock after a bound.
  private timeReaction(now: number, lengthMs: number): void {
    this.reactUntil = now + lengthMs;
    this.reactLengthMs = lengthMs;
    this.reactAskedAt = now;
    this.reactTimed = this.renderer.isPlayShown?.() ?? true;
  }

  private reactStep(now: number): void {
    if (!this.reactTimed) {
      if (!(this.renderer.isPlayShown?.() ?? true) && now - this.reactAskedAt < REACTION_SHOW_WAIT_MS) return;
      this.reactTimed = true;
      this.reactUntil = now + this.reactLengthMs;
    }
    if (now < this.reactUntil) return;
    if (this.ambientQueue.length > 0) {
      this.enterAmbient(now);
      return;
    }
    if (now >= this.ambientNextAt) this.scheduleAmbient(now);
    this.enterIdle(now);
  }

  private idleStep(now: number): void {
    if (!this.quiet && this.reminders && this.maybeReact(now)) return;
    const px = this.pointerWorldX;
    if (px !== null) {
      const b = this.renderer.screenBoundsPx;
      const x = this.renderer.worldX;
      // Measured to the reachable point, so a pointer beyond the range does not restart a walk every frame.
      if (this.followMouse && !this.locked && !this.quiet && Math.abs(clampToRange(px, b, this.perch) - x) > GAZE_BAND_PX) {
        this.clearGaze();
        this.enterWalk(px);
        return;
      }
      const dx = px - x;
      if (this.mouseGaze && Math.abs(dx) <= GAZE_NOTICE_PX) {
        if (this.computeGaze(dx)) {
          const g = this.gaze;
          if ((g.clip !== this.gazeClip || g.facing !== this.facing) && now >= this.gazeHeldUntil) {
            this.setFacingLocal(g.facing);
            this.renderer.play(g.clip);
            this.gazeClip = g.clip;
            this.gazeHeldUntil = now + GAZE_HOLD_MS;
          }
        } else {
          this.clearGaze();
          this.maybeGlance(now);
        }
        return;
      }
    }
    this.clearGaze();
    if (this.quiet) return;
    // Measured to the reachable point, so a home beyond the range does not restart a walk every frame.
    if (this.homeX !== null && !this.locked && now - this.lastInteractionAt > HOMING_AFTER_MS
      && Math.abs(clampToRange(this.homeX, this.renderer.screenBoundsPx, this.perch) - this.renderer.worldX) > HOME_NEAR_PX) {
      this.enterWalk(this.homeX);
      return;
    }
    if (this.roaming && !this.locked && now >= this.walkNextAt) {
      this.walkLegs = this.env.random() < EXTRA_LEG_CHANCE ? 1 : 0;
      this.enterWalk();
      return;
    }
    if (now >= this.ambientNextAt) {
      this.enterAmbient(now);
      return;
    }
    if (now >= this.dwellUntil) this.decideNextMove(now);
  }

  private computeGaze(dx: number): boolean {
    if (!this.hasGazeClips || this.pointerWorldY === null) return false;
    const y = this.renderer.worldY;
    const rect = this.renderer.getScreenRect();
    const input = this.gazeInput;
    input.dx = dx;
    input.above = this.pointerWorldY - (y + (rect ? rect.height : DEFAULT_SPRITE_HEIGHT_PX));
    input.below = y - this.pointerWorldY;
    input.facing = this.facing;
    return computeGaze(input, this.playable, this.gaze);
  }

  private clearGaze(): void {
    if (this.gazeClip !== null) this.show(this.restingActionFor());
  }

  private maybeGlance(now: number): void {
    if (now - this.lastGlanceAt < GLANCE_COOLDOWN_MS) return;
    const a = firstPlayable(this.renderer, GLANCE_KEYS[this.kind]);
    if (a === null) return;
    this.lastGlanceAt = now;
    this.ambientQueue.length = 0;
    this.state = 'reacting';
    this.show(a);
    this.timeReaction(now, GLANCE_MS);
  }

  private memPercent(): number {
    return this.triggerEngine.getMemUsedPercent();
  }

  private scheduleAmbient(now: number): void {
    this.ambientNextAt = now + ambientDelayMs(this.env.random(), this.env.wall.hour(), this.memPercent(), this.personality);
  }

  private scheduleNextWalk(now: number): void {
    this.walkNextAt = now + walkDelayMs(this.env.random(), this.env.wall.hour(), this.personality);
  }

  private enterAmbient(now: number): void {
    if (this.ambientQueue.length === 0) this.ambientQueue = this.buildAmbientSequence(now);
    const a = this.ambientQueue.shift();
    if (a === undefined) {
      this.scheduleAmbient(now);
      return;
    }
    this.state = 'reacting';
    this.show(a);
    this.lastAmbientPlayedAt.set(a, now);
    this.timeReaction(now, actionReactionMs(this.durationOf(a)));
  }

  private buildAmbientSequence(now: number): ActionKey[] {
    const first = pickWeighted(this.ambientCandidates(now), this.random);
    if (first === null) return [];
    const sequence = [first];
    if (this.env.random() < FOLLOW_UP_CHANCE) {
      const f1 = this.pickFollowUp(first, sequence);
      if (f1 !== null) {
        sequence.push(f1);
        if (this.env.random() < SECOND_FOLLOW_UP_CHANCE) {
          const f2 = this.pickFollowUp(f1, sequence);
          if (f2 !== null) sequence.push(f2);
        }
      }
    }
    return sequence;
  }

  private pickFollowUp(action: ActionKey, sequence: readonly ActionKey[]): ActionKey | null {
    const resting = this.restingActionFor();
    for (const c of followUpCandidates(this.kind, action)) {
      if (!sequence.includes(c) && c !== resting && this.playable(c)) return c;
    }
    return null;
  }

  private decideNextMove(now: number): void {
    const move = pickWeighted(nextMoveRows(this.env.wall.hour(), this.memPercent()), this.random);
    if (move === 'ambient') this.enterAmbient(now);
    else this.dwellUntil = now + DWELL_MIN_MS + this.env.random() * DWELL_SPAN_MS;
  }
}

function finiteOrNull(x: number | null | undefined): number | null {
  return typeof x === 'number' && Number.isFinite(x) ? x : null;
}
