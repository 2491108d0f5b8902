// Draws once, unseen, what a click first shows (the speech bubble and the status panel), while the page is idle after
// the sprite is ready. The web view's painting sets itself up for text, shadows and gradients the first time it meets
// them: on a busy machine that held the page's frames for seconds when the first click showed them.

import type { FrameScheduler, Timers } from '../../../engine/scheduling';
import type { Cell } from './cell';

/** How long after the sprite is ready the rehearsal draws. */
export const REHEARSE_AFTER_MS = 1500;
/** Drawn for real, too faint to see. */
export const REHEARSAL_OPACITY = 0.01;
// Frames that must have been drawn with the rehearsal on screen before it goes: the first may still be in painting.
const REHEARSAL_FRAMES = 3;

/** Where the rehearsal is: not yet drawn, on screen, or over (drawn, or cancelled). */
export type RehearsalStage = 'waiting' | 'showing' | 'done';

/** Shows the rehearsal once through `stage`, for a few drawn frames; returns what cancels it. A sprite hidden when
 *  its time comes skips it: nothing is drawn or asks for frames while hidden. */
export function rehearseOnce(timers: Timers, frames: FrameScheduler, stage: Cell<RehearsalStage>, hidden: () => boolean = () => false): () => void {
  let timer: number | null = null;
  let frame: number | null = null;
  let left = REHEARSAL_FRAMES;
  const next = () => {
    frame = frames.request(() => {
      frame = null;
      left -= 1;
      if (left > 0) next();
      else stage.set('done');
    });
  };
  timer = timers.setTimeout(() => {
    timer = null;
    if (hidden()) {
      stage.set('done');
      return;
    }
    stage.set('showing');
    next();
  }, REHEARSE_AFTER_MS);
  return () => {
    if (timer !== null) timers.clearTimeout(timer);
    if (frame !== null) frames.cancel(frame);
    timer = frame = null;
    stage.set('done');
  };
}
