// The part of the overlay window the screen shows outside the window manager's panels, as the host reports it:
// the menu, the panels and the bubble stay inside it wherever the window manager keeps the window.

import type { UnlistenFn } from '../../bridge/ipc';
import type { HostInvoke } from '../../engine/behavior/types';
import { createCell, type Cell } from './companion/cell';
import type { ClientBox, Size } from './types';

/** The host's event with a new area; its payload is what get_usable_area answers. */
export const USABLE_AREA_EVENT = 'usable-area';

/** The host's answer: whole device pixels from the window's top-left corner. */
export interface DeviceBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

const isDeviceBox = (v: unknown): v is DeviceBox =>
  typeof v === 'object' && v !== null &&
  (['x', 'y', 'width', 'height'] as const).every((k) => Number.isFinite((v as Record<string, unknown>)[k]));

/**
 * The area in the page's CSS pixels, cut to the viewport; the whole viewport while the host has not answered or
 * reports no part of the window on screen (a window manager between two moves).
 */
export function usableBox(reported: DeviceBox | null, view: Size, ratio: number): ClientBox {
  const whole = { left: 0, top: 0, right: view.width, bottom: view.height };
  if (!reported || reported.width <= 0 || reported.height <= 0) return whole;
  const r = ratio > 0 ? ratio : 1;
  const box = {
    left: Math.max(0, reported.x / r),
    top: Math.max(0, reported.y / r),
    right: Math.min(view.width, (reported.x + reported.width) / r),
    bottom: Math.min(view.height, (reported.y + reported.height) / r),
  };
  return box.right > box.left && box.bottom > box.top ? box : whole;
}

export interface UsableAreaDeps {
  invoke: HostInvoke;
  listen(event: string, handler: (payload: unknown) => void): Promise<UnlistenFn>;
}

export interface UsableArea {
  /** The host's last report, null before the first. */
  reported: Cell<DeviceBox | null>;
  stop(): void;
}

/** Listens for the host's reports first, then asks once, so that no change between the two is missed. */
export function watchUsableArea(deps: UsableAreaDeps): UsableArea {
  const reported = createCell<DeviceBox | null>(null);
  let stopped = false;
  let unlisten: UnlistenFn | null = null;
  let heard = false;
  const take = (v: unknown) => {
    if (stopped || !isDeviceBox(v)) return;
    const old = reported.get();
    if (old && old.x === v.x && old.y === v.y && old.width === v.width && old.height === v.height) return;
    reported.set({ x: v.x, y: v.y, width: v.width, height: v.height });
  };
  const ask = () =>
    deps.invoke<unknown>('get_usable_area').then(
      (v) => {
        if (!heard) take(v);
      },
      () => undefined,
    );
  deps.listen(USABLE_AREA_EVENT, (payload) => {
    heard = true;
    take(payload);
  }).then(
    (fn) => {
      if (stopped) fn();
      else unlisten = fn;
      return ask();
    },
    () => ask(),
  );
  return {
    reported,
    stop() {
      stopped = true;
      unlisten?.();
      unlisten = null;
    },
  };
}
