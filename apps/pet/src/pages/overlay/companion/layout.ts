// Where the status panel, the chat panel, the speech bubble and the context menu stand around the sprite: each by
// its measured size, inside the area the screen shows, none covering another when there is room; the bubble as near
// the sprite's head as it can be with its tail at the sprite, the menu near the click and never over the sprite.

import type { ClientBox, Size } from '../types';
import { BUBBLE_GAP_PX, STATUS_GAP_PX as PANEL_GAP_PX } from '../followers';
import { MENU_EDGE_PX as EDGE_PX, placeMenu } from './menu';

const SIDE_GAP_PX = 10;
const CHAT_GAP_PX = 18;
export const CHAT_WIDTH_PX = 272;
/** The chat panel's height before it was first measured (a header and one input row). */
const CHAT_HEIGHT_PX = 92;
/** How far the chat panel's pointer stays from its rounded corners. */
const CHAT_POINTER_INSET_PX = 24;
/** Room the bubble's tail needs from the box's rounded corners (radius 14, half the 14 px base). */
const TAIL_INSET_PX = 21;
/** The tail's tip below the bubble's bottom edge. */
const TAIL_DROP_PX = 7;
/** Counted against a bubble whose tail would point beside the sprite: any place over it wins. */
const OFF_SPRITE_COST = 1e6;

export interface SpriteAnchor {
  centerX: number;
  topY: number;
  /** The sprite's whole box; the menu keeps off it. */
  box?: ClientBox;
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
  /** side: where the chat panel stands of the sprite; pointerY: its pointer's centre from the panel's top. */
  chat: (Placed & { side: 'left' | 'right'; pointerY: number }) | null;
}

export interface LayoutInput {
  /** The part of the window the screen shows outside the panels of the desktop, in client pixels. */
  area: ClientBox;
  sprite: SpriteAnchor | null;
  /** The click that opened the menu and the menu's measured size; null while it is closed. */
  menu: { x: number; y: number; size: Size } | null;
  panel: Size | null;
  bubble: Size | null;
  /** The chat panel's measured size while it is open (null when not yet measured), undefined while closed. */
  chat?: Size | null;
}

const clamp = (v: number, lo: number, hi: number) => (hi < lo ? lo : Math.min(Math.max(v, lo), hi));
const boxOf = (p: Placed, s: Size): ClientBox => ({ left: p.left, top: p.top, right: p.left + s.width, bottom: p.top + s.height });
const overlaps = (a: ClientBox, b: ClientBox) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const fits = (b: ClientBox, area: ClientBox) =>
  b.left >= area.left + EDGE_PX - 0.5 && b.top >= area.top + EDGE_PX - 0.5 &&
  b.right <= area.right - EDGE_PX + 0.5 && b.bottom <= area.bottom - EDGE_PX + 0.5;
const grown = (b: ClientBox, by: number): ClientBox => ({ left: b.left - by, top: b.top - by, right: b.right + by, bottom: b.bottom + by });

// Keeps a box of this size inside the area with the margin; one larger than the room keeps its left/top edge.
const inside = (left: number, top: number, size: Size, area: ClientBox): Placed => placeMenu({ x: left, y: top }, size, area);

/**
 * The free place nearest by `cost`: on each of the rows `tops`, every left edge from the ideal one to those flush
 * beside each obstacle (with the gap) is tried; places inside the area and clear of every obstacle count.
 */
function nearestFree(
  size: Size, idealLeft: number, tops: number[], obstacles: ClientBox[], area: ClientBox, cost: (p: Placed) => number,
): Placed | null {
  const blocks = obstacles.map((o) => grown(o, SIDE_GAP_PX));
  let best: Placed | null = null;
  let bestCost = Infinity;
  for (const rawTop of tops) {
    const top = inside(0, rawTop, size, area).top;
    const lefts = [idealLeft, ...blocks.flatMap((o) => [o.left - size.width, o.right])].map((l) => inside(l, top, size, area).left);
    for (const left of lefts) {
      const b = boxOf({ left, top }, size);
      if (!fits(b, area) || blocks.some((o) => overlaps(b, o))) continue;
      const c = cost({ left, top });
      if (c < bestCost - 1e-6) {
        best = { left, top };
        bestCost = c;
      }
    }
  }
  return best;
}

const tipFor = (centerX: number, left: number, width: number) => clamp(centerX - left, TAIL_INSET_PX, width - TAIL_INSET_PX);

function placeChat(sprite: ClientBox, size: Size, area: ClientBox): NonNullable<FollowerLayout['chat']> {
  const right = sprite.right + CHAT_GAP_PX + size.width <= area.right - EDGE_PX;
  const left = right ? sprite.right + CHAT_GAP_PX : sprite.left - CHAT_GAP_PX - size.width;
  const middle = (sprite.top + sprite.bottom) / 2;
  const placed = inside(left, middle - size.height / 2, size, area);
  const pointerY = clamp(middle - placed.top, CHAT_POINTER_INSET_PX, size.height - CHAT_POINTER_INSET_PX);
  return { ...placed, side: right ? 'right' : 'left', pointerY };
}

export function arrangeFollowers(input: LayoutInput): FollowerLayout {
  const { area, sprite } = input;
  const maxHeight = Math.max(0, area.bottom - area.top - 2 * EDGE_PX);
  const menuSize = input.menu && { width: input.menu.size.width, height: Math.min(input.menu.size.height, maxHeight) };
  // Without a sprite the menu stands at the click, moved inside the area.
  if (!sprite) {
    const menu = input.menu && menuSize ? { ...placeMenu(input.menu, menuSize, area), maxHeight } : null;
    return { menu, panel: null, bubble: null, chat: null };
  }
  const spriteBox = sprite.box ?? { left: sprite.centerX, top: sprite.topY, right: sprite.centerX, bottom: sprite.topY };
  const taken: ClientBox[] = [];

  let panel: FollowerLayout['panel'] = null;
  if (input.panel) {
    const size = input.panel;
    const chosen = inside(sprite.centerX - size.width / 2, sprite.topY - PANEL_GAP_PX - size.height, size, area);
    panel = { ...chosen, tipX: clamp(sprite.centerX - chosen.left, 16, size.width - 16) };
    taken.push(boxOf(chosen, size));
  }

  let chat: FollowerLayout['chat'] = null;
  if (input.chat !== undefined) {
    const size = input.chat ?? { width: CHAT_WIDTH_PX, height: CHAT_HEIGHT_PX };
    chat = placeChat(spriteBox, size, area);
    taken.push(boxOf(chat, size));
  }

  let bubble: FollowerLayout['bubble'] = null;
  if (input.bubble) {
    const size = input.bubble;
    const head = { x: sprite.centerX, y: sprite.topY };
    const overHead = sprite.topY - BUBBLE_GAP_PX - size.height;
    const tops = [overHead, ...taken.map((o) => o.top - SIDE_GAP_PX - size.height)];
    // The distance from the tail's tip to the sprite's head; a tail that cannot reach over the sprite's middle only
    // when no place lets it.
    const reach = Math.max(1, (spriteBox.right - spriteBox.left) / 4);
    const cost = (p: Placed) => {
      const dx = p.left + tipFor(head.x, p.left, size.width) - head.x;
      return Math.hypot(dx, p.top + size.height + TAIL_DROP_PX - head.y) + (Math.abs(dx) > reach ? OFF_SPRITE_COST : 0);
    };
    const free = nearestFree(size, sprite.centerX - size.width / 2, tops, taken, area, cost);
    const chosen = free ?? inside(sprite.centerX - size.width / 2, overHead, size, area);
    bubble = { ...chosen, tipX: tipFor(sprite.centerX, chosen.left, size.width), onTop: free === null };
    if (free) taken.push(boxOf(chosen, size));
  }

  let menu: FollowerLayout['menu'] = null;
  if (input.menu && menuSize) {
    const click = input.menu;
    const obstacles = [spriteBox, ...taken];
    const tops = [click.y, ...obstacles.flatMap((o) => [o.bottom + SIDE_GAP_PX, o.top - SIDE_GAP_PX - menuSize.height])];
    const cost = (p: Placed) => Math.hypot(p.left - click.x, p.top - click.y);
    const free = nearestFree(menuSize, click.x, tops, obstacles, area, cost)
      // With no room clear of everything, it still keeps off the sprite.
      ?? nearestFree(menuSize, click.x, tops, [spriteBox], area, cost);
    menu = { ...(free ?? placeMenu(click, menuSize, area)), maxHeight };
  }
  return { menu, panel, bubble, chat };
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
  return !sameNumbers(a.menu, b.menu) || !sameNumbers(a.panel, b.panel) || !sameNumbers(a.bubble, b.bubble) ||
    !sameNumbers(a.chat, b.chat);
}
