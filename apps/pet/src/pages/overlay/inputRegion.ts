// While the overlay lets the mouse through, an element that must stay clickable (the activation pill, the error
// notice's retry) has the window take the mouse over its own box only. The pointer's comings and goings then reach
// the element as ordinary events; nothing polls the pointer.

import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import type { HostInvoke } from '../../engine/behavior/types';
import { elementBox, type ClientBox } from './types';

export interface InputRegionDeps {
  invoke: HostInvoke;
  devicePixelRatio(): number | undefined;
  /** The element's box now; null when it is not shown. */
  box(): ClientBox | null;
  /** The element, watched for size changes that no render of the page brings (a font that loads late). */
  element?(): Element | null;
}

export interface InputRegion {
  /** Sends the box again when it has changed since the last send; the caller runs it after every render. */
  update(): void;
  /** Lets the mouse through everywhere again; nothing is sent after it. */
  stop(): void;
}

/** A box in the host's device pixels, grown outwards to whole pixels; null for an element with no area. */
export function deviceBox(box: ClientBox | null, devicePixelRatio: number | undefined) {
  if (!box) return null;
  const ratio = typeof devicePixelRatio === 'number' && devicePixelRatio > 0 ? devicePixelRatio : 1;
  const x = Math.floor(box.left * ratio);
  const y = Math.floor(box.top * ratio);
  const width = Math.ceil(box.right * ratio) - x;
  const height = Math.ceil(box.bottom * ratio) - y;
  return width > 0 && height > 0 ? { x, y, width, height } : null;
}

export function holdInputRegion(d: InputRegionDeps): InputRegion {
  let stopped = false;
  // What was last asked of the host; forgotten when the host refused it, so the next update asks again.
  let asked: string | null = null;
  const update = () => {
    if (stopped) return;
    const region = deviceBox(d.box(), d.devicePixelRatio());
    const key = JSON.stringify(region);
    if (key === asked) return;
    asked = key;
    d.invoke('set_click_through', region ? { ignore: false, region } : { ignore: true }).catch(() => {
      if (asked === key) asked = null;
    });
  };
  const observed = d.element?.() ?? null;
  const resized = typeof ResizeObserver === 'function' && observed ? new ResizeObserver(update) : null;
  if (resized && observed) resized.observe(observed);
  window.addEventListener('resize', update);
  update();
  return {
    update,
    stop: () => {
      if (stopped) return;
      stopped = true;
      resized?.disconnect();
      window.removeEventListener('resize', update);
      void d.invoke('set_click_through', { ignore: true }).catch(() => undefined);
    },
  };
}

/**
 * The window takes the mouse over the element while `active`. The box is looked at again after every render, but
 * not while `held`: a drag holds the button, so the window keeps the mouse anyway, and the box where the element was
 * let go is sent once the drag has ended.
 */
export function useInputRegion(ref: RefObject<Element | null>, invoke: HostInvoke, active = true, held = false): void {
  const region = useRef<InputRegion | null>(null);
  useEffect(() => {
    if (!active) return;
    const hold = holdInputRegion({
      invoke,
      devicePixelRatio: () => window.devicePixelRatio,
      box: () => elementBox(ref.current),
      element: () => ref.current,
    });
    region.current = hold;
    return () => {
      region.current = null;
      hold.stop();
    };
  }, [ref, invoke, active]);
  useLayoutEffect(() => {
    if (!held) region.current?.update();
  });
}
