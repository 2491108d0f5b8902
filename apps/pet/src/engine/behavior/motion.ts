// The physics of a held, thrown and falling sprite: drag dead zone and velocity estimate, release, gravity, rebounds.

import { clamp } from './geometry';

export const DRAG_DEAD_ZONE_PX = 4;
/** Released higher than this above the ground, the sprite falls. */
export const RELEASE_FALL_HEIGHT_PX = 4;
/** A sideways release faster than this is a throw. */
export const THROW_MIN_SPEED = 120;
export const THROW_MAX_VX = 1100;
export const THROW_MIN_VY = -400;
export const THROW_MAX_VY = 900;
export const GRAVITY_PX_PER_S2 = 3200;
/** Share of the sideways speed kept after one second in the air. */
export const AIR_KEEP_PER_S = 0.35;
export const WALL_REBOUND = -0.5;
/** A first contact faster than this bounces once, keeping this share of the speed. */
export const BOUNCE_MIN_SPEED = 350;
export const BOUNCE_KEEP = 0.28;
const MIN_SAMPLE_GAP_S = 0.008;
const VELOCITY_KEEP = 0.65;
/** The samples of one press kept for the release's velocity. */
const SAMPLES_KEPT = 64;

interface DragSample {
  x: number;
  y: number;
  at: number;
}

/** A pointer sample's time on the page clock: the one given when usable, else now. */
export function sampleTime(at: number | undefined, now: number): number {
  return typeof at === 'number' && Number.isFinite(at) && at <= now ? at : now;
}

/** The pointer samples of one press: nothing moves until a sample leaves the dead zone, then the feet follow. */
export class DragTracker {
  pressX = 0;
  pressY = 0;
  left = false;
  lastAt = 0;
  private samples: DragSample[] = [];

  begin(clientX: number, clientY: number, worldX: number, worldY: number, now: number): void {
    this.pressX = clientX;
    this.pressY = clientY;
    this.left = false;
    this.lastAt = now;
    this.samples = [{ x: worldX, y: worldY, at: now }];
  }

  /** True once this press has left the dead zone (this sample included). */
  outsideDeadZone(clientX: number, clientY: number): boolean {
    if (!this.left) {
      this.left = Math.abs(clientX - this.pressX) > DRAG_DEAD_ZONE_PX
        || Math.abs(clientY - this.pressY) > DRAG_DEAD_ZONE_PX;
    }
    return this.left;
  }

  /** A sample taken before the last one arrived late (a page that was busy): it must not move the sprite back. */
  stale(at: number): boolean {
    return at < this.lastAt;
  }

  /** One more sample of the pointer (world px, unclamped), timed by when it was taken. */
  sample(worldX: number, worldY: number, now: number): void {
    this.lastAt = now;
    this.record(worldX, worldY, now);
  }

  /** Keeps a sample for the release's velocity only: one that reached a busy page after a later one. */
  record(worldX: number, worldY: number, at: number): void {
    this.samples.push({ x: worldX, y: worldY, at });
    if (this.samples.length > SAMPLES_KEPT) this.samples.shift();
  }

  /**
   * The velocity at a release at `at` (page clock): the same smoothing over the samples in the order they were
   * taken, up to the release. A pointer poll answered after the release, or handled before mouse moves that a busy
   * page saw late, then neither hides the moves nor stands for them. Without `at`, every sample counts.
   */
  releaseVelocity(at?: number): { vx: number; vy: number } {
    const taken = this.samples.filter((s) => at === undefined || s.at <= at).sort((a, b) => a.at - b.at);
    let vx = 0;
    let vy = 0;
    for (let i = 1; i < taken.length; i++) {
      const [prev, s] = [taken[i - 1]!, taken[i]!];
      const dt = Math.max((s.at - prev.at) / 1000, MIN_SAMPLE_GAP_S);
      vx = VELOCITY_KEEP * vx + (1 - VELOCITY_KEEP) * (s.x - prev.x) / dt;
      vy = VELOCITY_KEEP * vy + (1 - VELOCITY_KEEP) * (s.y - prev.y) / dt;
    }
    return { vx, vy };
  }
}

export interface FallBody {
  x: number;
  y: number;
  vx: number;
  vy: number;
  bounced: boolean;
}

/** The release: true with out's start velocity set when the sprite falls, false when it stays where it was let go. */
export function releaseFall(worldY: number, ground: number, dragVx: number, dragVy: number, out: FallBody): boolean {
  const vx = clamp(dragVx, -THROW_MAX_VX, THROW_MAX_VX);
  const vy = clamp(dragVy, THROW_MIN_VY, THROW_MAX_VY);
  const thrown = Math.abs(vx) > THROW_MIN_SPEED;
  if (!(worldY > ground + RELEASE_FALL_HEIGHT_PX) && !thrown) return false;
  out.vx = thrown ? vx : 0;
  // A downward throw starts from rest.
  out.vy = vy > 0 ? vy : 0;
  out.bounced = false;
  return true;
}

export const FALL_REBOUNDED = 1;
export const FALL_LANDED = 2;

/** One step of a fall (velocities first, then positions); returns FALL_* flags. */
export function fallStep(body: FallBody, dt: number, minX: number, maxX: number, ground: number): number {
  let flags = 0;
  body.vy -= GRAVITY_PX_PER_S2 * dt;
  body.vx *= Math.pow(AIR_KEEP_PER_S, dt);
  let y = body.y + body.vy * dt;
  let x = body.x + body.vx * dt;
  if (x <= minX || x >= maxX) {
    x = clamp(x, minX, maxX);
    body.vx = WALL_REBOUND * body.vx;
    flags |= FALL_REBOUNDED;
  }
  if (y <= ground) {
    if (!body.bounced && body.vy < -BOUNCE_MIN_SPEED) {
      body.bounced = true;
      body.vy = -BOUNCE_KEEP * body.vy;
      y = ground;
    } else {
      y = ground;
      body.vx = 0;
      flags |= FALL_LANDED;
    }
  }
  body.x = x;
  body.y = y;
  return flags;
}
