// The context menu's entries and placement, and sliders that write their setting once, on release.

export const MENU_WIDTH_PX = 188;
export const MENU_EDGE_PX = 8;

// The menu's top-left corner: at the click, moved inside the area (client pixels) by its measured size with a margin;
// a box larger than the room keeps its left (or top) edge at the margin.
export function placeMenu(
  click: { x: number; y: number },
  size: { width: number; height: number },
  area: { left: number; top: number; right: number; bottom: number },
): { left: number; top: number } {
  const fit = (at: number, extent: number, lo: number, hi: number) =>
    Math.max(lo + MENU_EDGE_PX, Math.min(at, hi - extent - MENU_EDGE_PX));
  return { left: fit(click.x, size.width, area.left, area.right), top: fit(click.y, size.height, area.top, area.bottom) };
}

export interface SliderCommit {
  /** Every step while dragging: shown at once, not written. */
  change(value: number): void;
  /** Release: the last value is written once (unchanged values are not written again). */
  commit(): void;
}

export function createSliderCommit(show: (value: number) => void, write: (value: number) => void): SliderCommit {
  let pending: number | null = null;
  let written: number | null = null;
  return {
    change(value) {
      pending = value;
      show(value);
    },
    commit() {
      if (pending === null || pending === written) return;
      written = pending;
      write(pending);
      pending = null;
    },
  };
}

export type MenuEntry =
  | { kind: 'item'; id: string; label: string; disabled?: boolean; run(): void }
  | { kind: 'divider' }
  | { kind: 'opacity'; label: string; value: number };

export interface MenuDeps {
  t(key: string): string;
  mode(): 'normal' | 'paused' | 'quiet';
  setMode(mode: 'normal' | 'paused' | 'quiet'): void;
  hideFor15Min(): void;
  focusIdle(): boolean;
  toggleFocus(): void;
  feed(kind: 'water' | 'snack'): void;
  openChat(): void;
  homeX(): number | null;
  goHome(): void;
  setHomeHere(): void;
  locked(): boolean;
  setLocked(locked: boolean): void;
  opacity(): number;
  makeShareCard(): void;
  openSettings(): void;
  close(): void;
}

// Top to bottom; every item closes the menu before it acts, the opacity row stays open.
export function menuEntries(d: MenuDeps): MenuEntry[] {
  const item = (id: string, label: string, act: () => void, disabled = false): MenuEntry => ({
    kind: 'item',
    id,
    label,
    disabled,
    run: () => {
      d.close();
      act();
    },
  });
  const divider: MenuEntry = { kind: 'divider' };
  const mode = d.mode();
  return [
    item('pause', d.t(mode === 'paused' ? 'menu.resume' : 'menu.pause'), () => d.setMode(d.mode() === 'paused' ? 'normal' : 'paused')),
    item('quiet', d.t(mode === 'quiet' ? 'menu.quietOff' : 'menu.quietOn'), () => d.setMode(d.mode() === 'quiet' ? 'normal' : 'quiet')),
    item('hide15', d.t('menu.hide15'), d.hideFor15Min),
    item('focus', d.t(d.focusIdle() ? 'menu.focusStart' : 'menu.focusStop'), d.toggleFocus),
    divider,
    item('feedWater', d.t('menu.feedWater'), () => d.feed('water')),
    item('feedSnack', d.t('menu.feedSnack'), () => d.feed('snack')),
    item('chat', d.t('menu.chat'), d.openChat),
    divider,
    item('goHome', d.t('menu.goHome'), d.goHome, d.homeX() === null),
    item('setHome', d.t('menu.setHome'), d.setHomeHere),
    item('lock', d.t(d.locked() ? 'menu.unlock' : 'menu.lock'), () => d.setLocked(!d.locked())),
    divider,
    { kind: 'opacity', label: `${d.t('menu.opacity')} · ${Math.round(d.opacity() * 100)}%`, value: d.opacity() },
    divider,
    item('shareCard', d.t('menu.shareCard'), d.makeShareCard),
    item('switchSprite', d.t('menu.switchSprite'), d.openSettings),
  ];
}
