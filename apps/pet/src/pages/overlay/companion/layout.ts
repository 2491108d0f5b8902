// Where the context menu, the status panel and the speech bubble stand around the sprite: each by its measured
// size, inside the window, none covering another when there is room, the bubble's tail towards the sprite.

import type { ClientBox, Size } from '../types';
import { BUBBLE_GAP_PX, STATUS_GAP_PX as PANEL_GAP_PX } from '../followers';
import { MENU_EDGE_PX as EDGE_PX, placeMenu } from './menu';

const SIDE_GAP_PX = 10;
/** Room the bubble's tail needs from the box's rounded corners (radius 14, half the 14 px base). */
const TAIL_INSET_PX = 21;

export interface SpriteAnchor {
  centerX: number;
  topY: number;
}

export interface Placed {
  left: number;
  top: number;
}

export interface FollowerLayout {
  menu: (Placed & { maxHeight: number }) | null;
  panel: (Placed & { tipX: number }) | null;
  /** tipX: the tail's x inside the bubble; onTop: no free place was found, so it is drawn over the panels. */
  bubble: (Placed & { tipX: number; onTop: boolean }) | null;
}

export interface LayoutInput {
  view: Size;
  sprite: SpriteAnchor | null;
  /** The click that opened the menu and the menu's measured size; null while it is closed. */
  menu: { x: number; y: number; size: Size } | null;
  panel: Size | null;
  bubble: Size | null;
  /** Boxes the bubble must keep clear of besides the menu and the status panel (the chat panel). */
  others?: ClientBox[];
}

const clamp = (v: number, lo: number, hi: number) => (hi < lo ? lo : Math.min(Math.max(v, lo), hi));
const boxOf = (p: Placed, s: Size): ClientBox => ({ left: p.left, top: p.top, right: p.left + s.width, bottom: p.top + s.height });
const overlaps = (a: ClientBox, b: ClientBox) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const fits = (b: ClientBox, view: Size) =>
  b.left >= EDGE_PX - 0.5 && b.top >= EDGE_PX - 0.5 && b.right <= view.width - EDGE_PX + 0.5 && b.bottom <= view.height - EDGE_PX + 0.5;

// Keeps a box of this size inside the window with the margin; one larger than the room keeps its left/top edge.
const inside = (left: number, top: number, size: Size, view: Size): Placed => placeMenu({ x: left, y: top }, size, view);

// A menu taller than the window scrolls inside a box of the window's height.
function placeMenuScrolling(click: { x: number; y: number }, size: Size, view: Size): Placed & { maxHeight: number; height: number } {
  const maxHeight = Math.max(0, view.height - 2 * EDGE_PX);
  const height = Math.min(size.height, maxHeight);
  return { ...placeMenu(click, { width: size.width, height }, view), maxHeight, height };
}

// The first candidate that lies inside the window and clear of every obstacle, else null.
function firstFree(candidates: Placed[], size: Size, view: Size, obstacles: ClientBox[]): Placed | null {
  for (const c of candidates) {
    const b = boxOf(c, size);
    if (fits(b, view) && !obstacles.some((o) => overlaps(b, o))) return c;
  }
  return null;
}

// Candidates beside the obstacles: first on the side away from the sprite's centre, then the other side.
function besideCandidates(obstacles: ClientBox[], size: Size, top: number, centerX: number): Placed[] {
  const left = Math.min(...obstacles.map((o) => o.left));
  const right = Math.max(...obstacles.map((o) => o.right));
  const toLeft = { left: left - SIDE_GAP_PX - size.width, top };
  const toRight = { left: right + SIDE_GAP_PX, top };
  return (left + right) / 2 >= centerX ? [toLeft, toRight] : [toRight, toLeft];
}

const tipFor = (centerX: number, left: number, width: number) => clamp(centerX - left, TAIL_INSET_PX, width - TAIL_INSET_PX);

export function arrangeFollowers(input: LayoutInput): FollowerLayout {
  const { view, sprite } = input;
  const placedMenu = input.menu ? placeMenuScrolling(input.menu, input.menu.size, view) : null;
  const menuBox = placedMenu && input.menu ? boxOf(placedMenu, { width: input.menu.size.width, height: placedMenu.height }) : null;
  const menu = placedMenu && { left: placedMenu.left, top: placedMenu.top, maxHeight: placedMenu.maxHeight };
  if (!sprite) return { menu, panel: null, bubble: null };

  let panel: FollowerLayout['panel'] = null;
  let panelBox: ClientBox | null = null;
  if (input.panel) {
    const size = input.panel;
    const above = inside(sprite.centerX - size.width / 2, sprite.topY - PANEL_GAP_PX - size.height, size, view);
    const obstacles = menuBox ? [menuBox] : [];
    const beside = menuBox ? besideCandidates([menuBox], size, above.top, sprite.centerX) : [];
    const aboveMenu = menuBox ? [{ left: above.left, top: menuBox.top - SIDE_GAP_PX - size.height }] : [];
    const chosen = firstFree([above, ...beside, ...aboveMenu], size, view, obstacles) ?? above;
    panel = { ...chosen, tipX: clamp(sprite.centerX - chosen.left, 16, size.width - 16) };
    panelBox = boxOf(chosen, size);
  }

  let bubble: FollowerLayout['bubble'] = null;
  if (input.bubble) {
    const size = input.bubble;
    const obstacles = [menuBox, panelBox, ...(input.others ?? [])].filter((b): b is ClientBox => b !== null);
    const overSprite = { left: sprite.centerX - size.width / 2, top: sprite.topY - BUBBLE_GAP_PX - size.height };
    const above = inside(overSprite.left, overSprite.top, size, view);
    const overPanel = panelBox ? [{ left: above.left, top: panelBox.top - SIDE_GAP_PX - size.height }] : [];
    const beside = obstacles.length ? besideCandidates(obstacles, size, above.top, sprite.centerX) : [];
    const free = firstFree([above, ...overPanel, ...beside], size, view, obstacles);
    const chosen = free ? inside(free.left, free.top, size, view) : above;
    bubble = { ...chosen, tipX: tipFor(sprite.centerX, chosen.left, size.width), onTop: free === null };
  }
  return { menu, panel, bubble };
}

const sameNumbers = (a: object | null, b: object | null): boolean => {
  if (a === null || b === null) return a === b;
  const ea = Object.entries(a);
  return ea.length === Object.keys(b).length && ea.every(([k, v]) => {
    const w = (b as Record<string, unknown>)[k];
    return typeof v === 'number' && typeof w === 'number' ? Math.abs(v - w) < 0.5 : v === w;
  });
};

/** True when two layouts differ by half a pixel or more anywhere. */
export function layoutChanged(a: FollowerLayout | null, b: FollowerLayout): boolean {
  if (!a) return true;
  return !sameNumbers(a.menu, b.menu) || !sameNumbers(a.panel, b.panel) || !sameNumbers(a.bubble, b.bubble);
}
