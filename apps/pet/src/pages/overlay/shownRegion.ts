// The overlay window is drawn only over what the page shows (sprites, bubble, menu, panels, notices, the pill):
// outside those boxes nothing is painted or composited, and without a compositor the desktop shows there instead of
// black. Each shown thing adds a source of boxes; the union goes to the host whenever it changes. Sources are looked
// at on the pointer loop's tick and after the renders that move them, never on every animation frame.

import { useEffect, useLayoutEffect, type RefObject } from 'react';
import type { HostInvoke } from '../../engine/behavior/types';
import { deviceBox } from './inputRegion';
import { elementBox, type ClientBox } from './types';

/** Boxes are widened to this grid (device pixels), so a box that shifts by a pixel or two sends nothing new. */
export const REGION_GRID_PX = 8;

/** Room round a panel, the bubble, a notice or the pill for its drop shadow (the widest: 8 px down, 24 px blur). */
export const SHADOW_MARGIN_PX = 32;

export const grownBy = (b: ClientBox, px: number): ClientBox => ({
  left: b.left - px,
  top: b.top - px,
  right: b.right + px,
  bottom: b.bottom + px,
});

export type ShownSource = () => readonly ClientBox[];

export interface ShownRegion {
  /** Adds a source; its boxes count from the next `refresh`. Returns its removal (which refreshes). */
  add(source: ShownSource): () => void;
  /** Looks at every source again and sends the union when it differs from what the host last took. */
  refresh(): void;
}

type DeviceBox = { x: number; y: number; width: number; height: number };

function onGrid(b: DeviceBox): DeviceBox {
  const x = Math.floor(b.x / REGION_GRID_PX) * REGION_GRID_PX;
  const y = Math.floor(b.y / REGION_GRID_PX) * REGION_GRID_PX;
  const right = Math.ceil((b.x + b.width) / REGION_GRID_PX) * REGION_GRID_PX;
  const bottom = Math.ceil((b.y + b.height) / REGION_GRID_PX) * REGION_GRID_PX;
  return { x, y, width: right - x, height: bottom - y };
}

const inside = (a: DeviceBox, b: DeviceBox) =>
  a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width && a.y + a.height <= b.y + b.height;

/** The host takes at most this many boxes; a page showing more gets their common bounding box. */
export const MAX_REGION_BOXES = 64;

/** Device boxes of the given client boxes: on the grid, without those another one holds, in a stable order. */
export function regionBoxes(boxes: readonly ClientBox[], devicePixelRatio: number | undefined): DeviceBox[] {
  const all = boxes.flatMap((b) => {
    const d = deviceBox(b, devicePixelRatio);
    return d ? [onGrid(d)] : [];
  });
  const kept = all.filter((b, i) => !all.some((o, j) => j !== i && inside(b, o) && (!inside(o, b) || j < i)));
  kept.sort((a, b) => a.y - b.y || a.x - b.x || a.width - b.width || a.height - b.height);
  if (kept.length <= MAX_REGION_BOXES) return kept;
  const x = Math.min(...kept.map((b) => b.x));
  const y = Math.min(...kept.map((b) => b.y));
  const right = Math.max(...kept.map((b) => b.x + b.width));
  const bottom = Math.max(...kept.map((b) => b.y + b.height));
  return [{ x, y, width: right - x, height: bottom - y }];
}

export function createShownRegion(invoke: HostInvoke, devicePixelRatio: () => number | undefined): ShownRegion {
  const sources = new Set<ShownSource>();
  // What the host last took; forgotten when it refused, so the next refresh asks again.
  let sent: string | null = null;
  const refresh = () => {
    const boxes = regionBoxes([...sources].flatMap((source) => source()), devicePixelRatio());
    const key = JSON.stringify(boxes);
    if (key === sent) return;
    sent = key;
    invoke('set_shown_region', { boxes }).catch(() => {
      if (sent === key) sent = null;
    });
  };
  return {
    add(source) {
      sources.add(source);
      return () => {
        if (sources.delete(source)) refresh();
      };
    },
    refresh,
  };
}

const perHost = new WeakMap<HostInvoke, ShownRegion>();

/** The one region of the page that talks to this host. */
export function shownRegionFor(invoke: HostInvoke): ShownRegion {
  let region = perHost.get(invoke);
  if (!region) {
    region = createShownRegion(invoke, () => window.devicePixelRatio);
    perHost.set(invoke, region);
  }
  return region;
}

/** The element's box (with room for its shadow) counts as shown while it is mounted; looked at again after every render and on resizes. */
export function useShownBox(ref: RefObject<Element | null>, invoke: HostInvoke): void {
  useEffect(() => {
    const region = shownRegionFor(invoke);
    const remove = region.add(() => {
      const box = elementBox(ref.current);
      return box ? [grownBy(box, SHADOW_MARGIN_PX)] : [];
    });
    const element = ref.current;
    const resized = typeof ResizeObserver === 'function' && element ? new ResizeObserver(region.refresh) : null;
    if (resized && element) resized.observe(element);
    window.addEventListener('resize', region.refresh);
    region.refresh();
    return () => {
      resized?.disconnect();
      window.removeEventListener('resize', region.refresh);
      remove();
    };
  }, [ref, invoke]);
  useLayoutEffect(() => {
    shownRegionFor(invoke).refresh();
  });
}
