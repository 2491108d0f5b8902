import { describe, expect, it } from 'vitest';
import { arrangeFollowers, type FollowerLayout } from '../../src/pages/overlay/companion/layout';

const view = { width: 1280, height: 720 };
const boxOf = (p: { left: number; top: number }, s: { width: number; height: number }) => ({
  left: p.left, top: p.top, right: p.left + s.width, bottom: p.top + s.height,
});
const overlap = (a: ReturnType<typeof boxOf>, b: ReturnType<typeof boxOf>) =>
  a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const within = (b: ReturnType<typeof boxOf>, v: { width: number; height: number }) =>
  b.left >= 8 && b.top >= 8 && b.right <= v.width - 8 && b.bottom <= v.height - 8;

describe('follower layout', () => {
  it.each([
    ['the left edge', 30, 8, 22],
    ['the middle', 640, 520, 120],
    ['the right edge', 1260, 1032, 219],
  ])('keeps a 240 px bubble whole at %s and points its tail at the sprite', (_where, centerX, left, tipX) => {
    const layout = arrangeFollowers({ view, sprite: { centerX, topY: 500 }, menu: null, panel: null, bubble: { width: 240, height: 88 } });
    expect(layout.bubble).toEqual({ left, top: 500 - 6 - 88, tipX, onTop: false });
  });

  it('puts the status panel beside the menu a right click opens, and the bubble where neither covers it', () => {
    const panel = { width: 258, height: 190 };
    const bubble = { width: 200, height: 60 };
    const menu = { width: 188, height: 453 };
    const layout = arrangeFollowers({ view, sprite: { centerX: 640, topY: 500 }, menu: { x: 650, y: 600, size: menu }, panel, bubble });
    const m = boxOf(layout.menu!, menu);
    const p = boxOf(layout.panel!, panel);
    const b = boxOf(layout.bubble!, bubble);
    expect(layout.menu).toEqual({ left: 650, top: 720 - 453 - 8, maxHeight: 704 });
    expect(layout.panel!.left).toBe(650 - 10 - 258);
    for (const [one, other] of [[m, p], [m, b], [p, b]] as const) expect(overlap(one, other)).toBe(false);
    for (const box of [m, p, b]) expect(within(box, view)).toBe(true);
    expect(layout.bubble!.onTop).toBe(false);
  });

  it('puts the panel on the other side of the sprite when the menu leaves no room on its side', () => {
    const panel = { width: 258, height: 190 };
    const menu = { width: 188, height: 453 };
    // The sprite at the left edge: the menu opens right of the click and the panel goes right of the menu.
    const layout = arrangeFollowers({ view, sprite: { centerX: 90, topY: 500 }, menu: { x: 100, y: 560, size: menu }, panel, bubble: null });
    expect(layout.panel!.left).toBe(100 + 188 + 10);
    expect(overlap(boxOf(layout.menu!, menu), boxOf(layout.panel!, panel))).toBe(false);
  });

  it('stacks the bubble above the status panel after a click', () => {
    const layout = arrangeFollowers({
      view, sprite: { centerX: 640, topY: 500 }, menu: null, panel: { width: 258, height: 190 }, bubble: { width: 160, height: 40 },
    });
    expect(layout.panel).toEqual({ left: 511, top: 500 - 14 - 190, tipX: 129 });
    expect(layout.bubble).toMatchObject({ left: 560, top: 296 - 10 - 40, onTop: false });
  });

  it.each([
    ['a 453 px menu on a 1152x648 screen moves up', 453, 648 - 453 - 8],
    ['a menu taller than the screen scrolls inside it', 700, 8],
  ])('%s', (_name, height, top) => {
    const small = { width: 1152, height: 648 };
    const layout: FollowerLayout = arrangeFollowers({ view: small, sprite: null, menu: { x: 600, y: 560, size: { width: 188, height } }, panel: null, bubble: null });
    expect(layout.menu).toEqual({ left: 600, top, maxHeight: 632 });
    expect(top + Math.min(height, 632)).toBeLessThanOrEqual(648 - 8);
  });

  it('draws the bubble over the panels only when there is no free place at all', () => {
    const tiny = { width: 300, height: 260 };
    const layout = arrangeFollowers({
      view: tiny, sprite: { centerX: 150, topY: 200 }, menu: { x: 150, y: 150, size: { width: 188, height: 240 } },
      panel: { width: 258, height: 190 }, bubble: { width: 200, height: 60 },
    });
    expect(layout.bubble?.onTop).toBe(true);
    expect(within(boxOf(layout.bubble!, { width: 200, height: 60 }), tiny)).toBe(true);
  });
});
