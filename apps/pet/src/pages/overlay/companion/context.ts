// What every companion feature reads of the overlay, always at the moment of use.

import type { BehaviorControls, EngineEnv, SpriteRenderer } from '../../../engine/behavior/types';

export { localeOf } from '../../../i18n/language';

export type OverlayMode = 'normal' | 'paused' | 'quiet';

export type Translate = (key: string, values?: Record<string, unknown>) => string;

export interface CompanionContext {
  env: EngineEnv;
  mode(): OverlayMode;
  suppressed(): boolean;
  /** The UI language; a missing one counts as "en". */
  language(): string;
  t: Translate;
  /** The main video sprite's controller; null for a 3D pet or before mounting. */
  controller(): BehaviorControls | null;
  mainRenderer(): SpriteRenderer | null;
  secondRenderer(): SpriteRenderer | null;
}

// Timed and system reactions run only in mode "normal" and while nothing suppresses the sprite.
export function reactionGate(ctx: Pick<CompanionContext, 'mode' | 'suppressed'>): boolean {
  return ctx.mode() === 'normal' && !ctx.suppressed();
}

// Plays the first playable of the keys on a video sprite; a 3D pet plays nothing.
export function playKeys(ctx: Pick<CompanionContext, 'controller'>, keys: readonly string[], mult?: number): boolean {
  return ctx.controller()?.playAdhoc(keys, mult) ?? false;
}

export function clampVolume(value: unknown): number {
  const v = typeof value === 'number' && Number.isFinite(value) ? value : 0;
  return Math.min(1, Math.max(0, v));
}

// Picks one of the numbered keys prefix.0 .. prefix.(n-1) uniformly.
export function pickNumbered(ctx: Pick<CompanionContext, 't' | 'env'>, prefix: string, n: number): string {
  const i = Math.min(n - 1, Math.floor(ctx.env.random() * n));
  return ctx.t(`${prefix}.${i}`);
}
