import { describe, expect, it } from 'vitest';
import { arrangeFollowers, type FollowerLayout, type LayoutInput } from '../../src/pages/overlay/companion/layout';

type Box = { left: number; top: number; right: number; bottom: number };
type Size = { width: number; height: number };

const screen = (width: number, height: number): Box => ({ left: 0, top: 0, right: width, bottom: height });
const area = screen(1280, 720);
const boxOf = (p: { left: number; top: number }, s: Size): Box => ({
  left: p.left, top: p.top, right: p.left + s.width, bottom: p.top + s.height,
});
const overlap = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const within = (b: Box, v: Box) => b.left >= v.left + 8 && b.top >= v.top + 8 && b.right <= v.right - 8 && b.bottom <= v.bottom - 8;
// A sprite of this size standing with its feet at `feetY`, its centre at `centerX`.
const sprite = (centerX: number, feetY: number, width: number, height: number) => ({
  centerX, topY: feetY - height, box: { left: centerX - width / 2, top: feetY - height, right: centerX + width / 2, bottom: feetY },
});

// Every shown follower lies inside the area, none covers another, the menu keeps off the sprite.
function checkWhole(input: LayoutInput, layout: FollowerLayout) {
  const boxes: Box[] = [];
  if (layout.menu && input.menu) {
    const m = boxOf(layout.menu, { width: input.menu.size.width, height: Math.min(input.menu.size.height, layout.menu.maxHeight) });
    if (input.sprite?.box) expect(overlap(m, input.sprite.box), 'the menu covers the sprite').toBe(false);
    boxes.push(m);
  }
  if (layout.panel && input.panel) boxes.push(boxOf(layout.panel, input.panel));
  if (layout.chat && input.chat) boxes.push(boxOf(layout.chat, input.chat));
  if (layout.bubble && input.bubble && !layout.bubble.onTop) boxes.push(boxOf(layout.bubble, input.bubble));
  for (const b of boxes) expect(within(b, input.area), `${JSON.stringify(b)} outside ${JSON.stringify(input.area)}`).toBe(true);
  for (let i = 0; i < boxes.length; i++)
    for (let j = i + 1; j < boxes.length; j++) expect(overlap(boxes[i]!, boxes[j]!), `${i} over ${j}`).toBe(false);
}

// The tail's tip stands over the sprite, and the bubble as near its head as the gap allows.
function checkTail(s: ReturnType<typeof sprite>, size: Size, bubble: FollowerLayout['bubble']) {
  const tipX = bubble!.left + bubble!.tipX;
  expect(tipX).toBeGreaterThanOrEqual(s.box.left);
  expect(tipX).toBeLessThanOrEqual(s.box.right);
  expect(bubble!.top + size.height).toBe(s.topY - 6);
}

describe('follower layout', () => {
  it.each([
    ['the left edge', 30, 8, 22],
    ['the middle', 640, 520, 120],
    ['the right edge', 1260, 1032, 219],
  ])('keeps a 240 px bubble whole at %s and points its tail at the sprite', (_where, centerX, left, tipX) => {
    const layout = arrangeFollowers({ area, sprite: { centerX, topY: 500 }, menu: null, panel: null, bubble: { width: 240, height: 88 } });
    expect(layout.bubble).toEqual({ left, top: 500 - 6 - 88, tipX, onTop: false });
  });

  it('stacks the bubble above the status panel after a click', () => {
    const layout = arrangeFollowers({
      area, sprite: { centerX: 640, topY: 500 }, menu: null, panel: { width: 258, height: 190 }, bubble: { width: 160, height: 40 },
    });
    expect(layout.panel).toEqual({ left: 511, top: 500 - 14 - 190, tipX: 129 });
    expect(layout.bubble).toMatchObject({ left: 560, top: 296 - 10 - 40, onTop: false });
  });

  // Sizes as the overlay measured them at 1366x768: the menu, the longest local line's bubble in each language, and
  // the sample sprite (182 px, its feet 100 px above the screen's bottom).
  const jaMenu = { width: 188, height: 505 };
  const jaBubble = { width: 240, height: 52 };
  const zhMenu = { width: 188, height: 505 };
  const zhBubble = { width: 220, height: 34 };
  const chat = { width: 272, height: 92 };
  const FEET = 668;
  const SIDE = 182;

  it('at the right edge puts the menu beside the sprite and the bubble over its head, its tail at the sprite', () => {
    const s = sprite(1366 - 8 - SIDE / 2, FEET, SIDE, SIDE);
    const input: LayoutInput = {
      area: screen(1366, 768), sprite: s, menu: { x: s.centerX + 20, y: s.topY + 60, size: jaMenu }, panel: null, bubble: jaBubble,
    };
    const layout = arrangeFollowers(input);
    checkWhole(input, layout);
    checkTail(s, jaBubble, layout.bubble);
    // Left of the sprite and of the bubble above it, as near the click as that allows.
    expect(layout.menu!.left + jaMenu.width).toBe(Math.min(s.box.left, layout.bubble!.left) - 10);
  });

  it('at the left edge keeps the bubble over the sprite and the menu right of both', () => {
    const s = sprite(8 + SIDE / 2, FEET, SIDE, SIDE);
    const input: LayoutInput = {
      area: screen(1366, 768), sprite: s, menu: { x: s.centerX - 30, y: s.topY + 40, size: zhMenu }, panel: null, bubble: zhBubble,
    };
    const layout = arrangeFollowers(input);
    checkWhole(input, layout);
    checkTail(s, zhBubble, layout.bubble);
    expect(layout.menu!.left).toBe(Math.max(s.box.right, layout.bubble!.left + zhBubble.width) + 10);
  });

  it.each([
    ['a window kept 27 px below a top panel shows its top 741 px', screen(1366, 741)],
    ['a window over a 31 px top panel keeps the panel strip free', { left: 0, top: 31, right: 1280, bottom: 800 }],
    ['a scale-2 screen with panels at the bottom and the left', { left: 48, top: 0, right: 1280, bottom: 690 }],
  ])('%s: menu, panel, chat and bubble stay inside', (_name, shown) => {
    for (const [centerX, feetY] of [[60, shown.bottom + 27], [640, 400], [1240, shown.bottom], [640, shown.top + 200]] as const) {
      const s = sprite(centerX, feetY, 180, 180);
      for (const open of ['menu', 'panel', 'chat'] as const) {
        const input: LayoutInput = {
          area: shown, sprite: s, bubble: jaBubble,
          menu: open === 'menu' ? { x: centerX, y: s.topY + 90, size: jaMenu } : null,
          panel: open === 'panel' ? { width: 258, height: 190 } : null,
          chat: open === 'chat' ? chat : undefined,
        };
        const layout = arrangeFollowers(input);
        const b = boxOf(layout.bubble!, jaBubble);
        expect(within(b, shown), `bubble ${JSON.stringify(b)} at ${centerX},${feetY} with the ${open}`).toBe(true);
        checkWhole(input, layout);
      }
    }
  });

  it('places the chat panel beside the sprite at once, its pointer at the sprite, on the side with room', () => {
    for (const [centerX, side] of [[300, 'right'], [1250, 'left']] as const) {
      const s = sprite(centerX, 700, 180, 180);
      // Not yet measured: the layout still gives a place, so the panel is never first drawn elsewhere.
      for (const size of [null, chat]) {
        const layout = arrangeFollowers({ area, sprite: s, menu: null, panel: null, bubble: null, chat: size });
        const c = layout.chat!;
        expect(c.side).toBe(side);
        expect(side === 'right' ? c.left - s.box.right : s.box.left - (c.left + chat.width)).toBe(18);
        expect(c.top + c.pointerY).toBe((s.box.top + s.box.bottom) / 2);
        expect(within(boxOf(c, chat), area)).toBe(true);
      }
    }
  });

  it.each([
    ['a 453 px menu on a 1152x648 screen moves up', 453, 648 - 453 - 8],
    ['a menu taller than the screen scrolls inside it', 700, 8],
  ])('%s', (_name, height, top) => {
    const small = screen(1152, 648);
    const layout: FollowerLayout = arrangeFollowers({ area: small, sprite: null, menu: { x: 600, y: 560, size: { width: 188, height } }, panel: null, bubble: null });
    expect(layout.menu).toEqual({ left: 600, top, maxHeight: 632 });
    expect(top + Math.min(height, 632)).toBeLessThanOrEqual(648 - 8);
  });

  it('draws the bubble over the panels only when there is no free place at all', () => {
    const tiny = screen(300, 260);
    const layout = arrangeFollowers({
      area: tiny, sprite: { centerX: 150, topY: 200 }, menu: { x: 150, y: 150, size: { width: 188, height: 240 } },
      panel: { width: 258, height: 190 }, bubble: { width: 200, height: 60 },
    });
    expect(layout.bubble?.onTop).toBe(true);
    expect(within(boxOf(layout.bubble!, { width: 200, height: 60 }), tiny)).toBe(true);
  });
});
