// How long each kind of reaction holds the sprite.

export const TRIGGER_REACTION_MIN_MS = 1200;
export const ACTION_REACTION_MIN_MS = 1500;
export const GLANCE_MS = 1800;

export function triggerReactionMs(durationMs: number): number {
  return Math.max(TRIGGER_REACTION_MIN_MS, durationMs);
}

/** Ambient actions and the recall greeting. */
export function actionReactionMs(durationMs: number): number {
  return Math.max(ACTION_REACTION_MIN_MS, durationMs);
}

/** Ad-hoc reactions and head pats, stretched by mult (below 1, or not a number, counts as 1). */
export function adhocReactionMs(durationMs: number, mult: number): number {
  return actionReactionMs(durationMs) * (Number.isFinite(mult) ? Math.max(1, mult) : 1);
}
