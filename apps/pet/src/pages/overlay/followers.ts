// Where the speech bubble, the status panel and the chat panel stand next to the sprite, kept inside the window.

import type { ScreenRect } from '../../engine/behavior/types';
import type { FollowerPlacement } from './seams';
import type { Size } from './types';

export const FOLLOWER_MARGIN_PX = 8;
/** How far above the sprite's head the bubble and the status panel stand; the companion's layout uses the same. */
export const BUBBLE_GAP_PX = 6;
export const STATUS_GAP_PX = 14;
const CHAT_GAP_PX = 18;
const CHAT_WIDTH_PX = 272;
/** Smaller moves are not handed on, so a resting sprite causes no redraw. */
const MIN_MOVE_PX = 0.5;

export interface Viewport {
  width: number;
  height: number;
}

/**
 * Keeps a box whose bottom centre is (x, y) inside the viewport with the margin on every side; a box larger than
 * the room left keeps its left (or top) edge at the margin.
 */
export function clampBottomCentre(x: number, y: number, size: Size | null, view: Viewport): { x: number; y: number } {
  const w = size?.width ?? 0;
  const h = size?.height ?? 0;
  const minX = FOLLOWER_MARGIN_PX + w / 2;
  const maxX = view.width - FOLLOWER_MARGIN_PX - w / 2;
  const minY = FOLLOWER_MARGIN_PX + h;
  const maxY = view.height - FOLLOWER_MARGIN_PX;
  return {
    x: maxX < minX ? minX : Math.min(Math.max(x, minX), maxX),
    y: maxY < minY ? minY : Math.min(Math.max(y, minY), maxY),
  };
}

export function placeFollowers(
  rect: ScreenRect,
  view: Viewport,
  sizes: { bubble: Size | null; statusPanel: Size | null },
  visible: { statusPanel: boolean; chatPanel: boolean },
): FollowerPlacement {
  const right = rect.x + rect.width + CHAT_GAP_PX + CHAT_WIDTH_PX < view.width - FOLLOWER_MARGIN_PX;
  return {
    bubble: clampBottomCentre(rect.centerX, rect.topY - BUBBLE_GAP_PX, sizes.bubble, view),
    statusPanel: visible.statusPanel
      ? clampBottomCentre(rect.centerX, rect.topY - STATUS_GAP_PX, sizes.statusPanel, view)
      : null,
    chatPanel: visible.chatPanel
      ? {
          side: right ? 'right' : 'left',
          x: right ? rect.x + rect.width + CHAT_GAP_PX : rect.x - CHAT_GAP_PX,
          y: rect.y + rect.height / 2,
        }
      : null,
  };
}

const near = (a: { x: number; y: number } | null, b: { x: number; y: number } | null): boolean =>
  a === b || (!!a && !!b && Math.abs(a.x - b.x) < MIN_MOVE_PX && Math.abs(a.y - b.y) < MIN_MOVE_PX);

/** True when the new placement differs from the old by half a pixel or more anywhere, or the chat side changed. */
export function followersMoved(old: FollowerPlacement | null, next: FollowerPlacement): boolean {
  if (!old) return true;
  if (!near(old.bubble, next.bubble) || !near(old.statusPanel, next.statusPanel)) return true;
  if ((old.chatPanel === null) !== (next.chatPanel === null)) return true;
  if (old.chatPanel && next.chatPanel) return old.chatPanel.side !== next.chatPanel.side || !near(old.chatPanel, next.chatPanel);
  return false;
}
