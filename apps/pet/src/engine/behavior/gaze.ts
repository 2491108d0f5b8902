// Where the sprite looks when the pointer is near: up, down or to the side, with the facing that goes with it.

import type { ActionKey } from '../manifests';

export const GAZE_BAND_PX = 160;
export const GAZE_NOTICE_PX = 300;
export const GAZE_HOLD_MS = 350;
/** Height assumed for a sprite without a screen rectangle. */
export const DEFAULT_SPRITE_HEIGHT_PX = 200;
/** Looking up or down needs the pointer this far beyond head or feet and this close sideways. */
const VERTICAL_GAP_PX = 30;
const VERTICAL_REACH_PX = 140;

/** Filled in by computeGaze, so the per-frame check allocates nothing. */
export interface GazeChoice {
  clip: ActionKey;
  facing: 1 | -1;
}

export interface GazeInput {
  dx: number;
  /** Pointer y minus the top of the sprite's head. */
  above: number;
  /** Sprite's feet minus the pointer y. */
  below: number;
  facing: 1 | -1;
}

/** False when no gaze clip is playable; otherwise out holds the first fitting clip and its facing. */
export function computeGaze(input: GazeInput, playable: (key: ActionKey) => boolean, out: GazeChoice): boolean {
  const close = Math.abs(input.dx) < VERTICAL_REACH_PX;
  if (input.above > VERTICAL_GAP_PX && close && playable('look_up')) return set(out, 'look_up', input.facing);
  if (input.below > VERTICAL_GAP_PX && close && playable('look_down')) return set(out, 'look_down', input.facing);
  // The side clip looks to the left as drawn, so a pointer on the right shows it mirrored.
  if (playable('look_side')) return set(out, 'look_side', input.dx >= 0 ? -1 : 1);
  if (playable('look_up')) return set(out, 'look_up', input.facing);
  if (playable('look_down')) return set(out, 'look_down', input.facing);
  return false;
}

function set(out: GazeChoice, clip: ActionKey, facing: 1 | -1): true {
  out.clip = clip;
  out.facing = facing;
  return true;
}
