// While the overlay ignores the mouse, an element that must stay clickable (the activation pill, the error
// notice's retry) polls the pointer itself and lets the window take the mouse while the pointer is over it.

import type { HostInvoke, Timers } from '../../engine/behavior/types';
import { ClickThrough } from './clickThrough';
import { pointerOrNull } from './pointer';
import { boxContains, type ClientBox } from './types';

export const HOVER_POLL_MS = 200;

export interface HoverPollDeps {
  invoke: HostInvoke;
  timers: Timers;
  devicePixelRatio(): number | undefined;
  /** The element's box now; null when it is not shown. */
  box(): ClientBox | null;
  /** Over it regardless of the pointer (a drag in progress). */
  held?(): boolean;
  onHover?(over: boolean): void;
}

/**
 * Polls at once and then 200 ms after each run ends. Over the element every run tells the host to take the mouse
 * (the host goes back to passing clicks by itself when the page is shown again or stalls); passing clicks is sent
 * only when it changes, so a pointer away from the element costs one request a poll. Returns the stop.
 */
export function startHoverPoll(d: HoverPollDeps): () => void {
  const sender = new ClickThrough(d.invoke, null);
  let stopped = false;
  let timer: number | null = null;
  const run = async () => {
    timer = null;
    const p = await pointerOrNull(d.invoke, d.devicePixelRatio());
    if (stopped) return;
    const over = (d.held?.() ?? false) || (!!p && boxContains(d.box(), p));
    d.onHover?.(over);
    await (over ? sender.send(false) : sender.apply(true));
    if (!stopped) timer = d.timers.setTimeout(() => void run(), HOVER_POLL_MS);
  };
  void run();
  return () => {
    if (stopped) return;
    stopped = true;
    if (timer !== null) d.timers.clearTimeout(timer);
    void d.invoke('set_click_through', { ignore: true }).catch(() => undefined);
  };
}
