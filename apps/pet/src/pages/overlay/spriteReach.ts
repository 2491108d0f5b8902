// A sprite keeps moving between two looks at the shown region (a walk, a drag, a throw): its box there is grown by
// how far it may travel before the next look has reached the host, so its edges are never cut off on the way.

import type { ScreenRect } from '../../engine/behavior/types';
import type { ClientBox } from './types';

/** Room kept round a resting sprite (CSS px). */
export const REST_MARGIN_PX = 6;
/** How far ahead a moving sprite's box reaches: three ticks of the pointer loop, the host's replies included. */
export const REACH_AHEAD_MS = 180;
/** Looks closer together than this say little about speed: the last speed is kept. */
const MIN_SPAN_MS = 30;
/** A jump (a drop somewhere else, a new sprite) is not a speed. */
const MAX_REACH_PX = 600;

interface Seen {
  x: number;
  y: number;
  at: number;
  speed: number;
}

export class SpriteReach {
  private readonly seen = new WeakMap<object, Seen>();

  /** The box of `rect` of the sprite `key` grown by its margin; `now` on the page's millisecond clock. */
  box(key: object, rect: ScreenRect, now: number): ClientBox {
    const last = this.seen.get(key);
    let speed = last?.speed ?? 0;
    if (last && now - last.at >= MIN_SPAN_MS) {
      speed = Math.max(Math.abs(rect.x - last.x), Math.abs(rect.y - last.y)) / (now - last.at);
    }
    if (!last || now - last.at >= MIN_SPAN_MS) this.seen.set(key, { x: rect.x, y: rect.y, at: now, speed });
    const grow = REST_MARGIN_PX + Math.min(MAX_REACH_PX, speed * REACH_AHEAD_MS);
    return { left: rect.x - grow, top: rect.y - grow, right: rect.x + rect.width + grow, bottom: rect.y + rect.height + grow };
  }
}
