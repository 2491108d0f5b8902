import { describe, expect, it } from 'vitest';
import { createShownRegion, MAX_REGION_BOXES, regionBoxes } from '../../src/pages/overlay/shownRegion';
import { REACH_AHEAD_MS, REST_MARGIN_PX, SpriteReach } from '../../src/pages/overlay/spriteReach';
import type { ClientBox } from '../../src/pages/overlay/types';

const box = (left: number, top: number, right: number, bottom: number): ClientBox => ({ left, top, right, bottom });

describe('the boxes sent for the shown region', () => {
  it.each([
    ['widened to the 8 px grid', [box(10, 21, 30, 40)], 1, [{ x: 8, y: 16, width: 24, height: 24 }]],
    ['in device pixels', [box(10, 20, 30, 40)], 2, [{ x: 16, y: 40, width: 48, height: 40 }]],
    ['empty boxes dropped', [box(10, 10, 10, 50), box(0, 0, 8, 8)], 1, [{ x: 0, y: 0, width: 8, height: 8 }]],
    ['one held inside another dropped, twins kept once', [box(0, 0, 100, 100), box(8, 8, 16, 16), box(0, 0, 100, 100)], 1,
      [{ x: 0, y: 0, width: 104, height: 104 }]],
    ['sorted top to bottom, then left to right', [box(200, 200, 208, 208), box(16, 0, 24, 8), box(0, 0, 8, 8)], 1,
      [{ x: 0, y: 0, width: 8, height: 8 }, { x: 16, y: 0, width: 8, height: 8 }, { x: 200, y: 200, width: 8, height: 8 }]],
  ] as const)('%s', (_name, boxes, ratio, expected) => {
    expect(regionBoxes(boxes, ratio)).toEqual(expected);
  });

  it('more boxes than the host takes become their bounding box', () => {
    const many = Array.from({ length: MAX_REGION_BOXES + 1 }, (_, i) => box(i * 16, 0, i * 16 + 8, 8));
    expect(regionBoxes(many, 1)).toEqual([{ x: 0, y: 0, width: MAX_REGION_BOXES * 16 + 8, height: 8 }]);
  });
});

describe('createShownRegion', () => {
  function host(fail = false) {
    const sent: unknown[] = [];
    let refuse = fail;
    const invoke = (cmd: string, args?: unknown) => {
      sent.push([cmd, args]);
      return refuse ? Promise.reject(new Error('no')) : Promise.resolve(null);
    };
    return { sent, invoke: invoke as never, accept: () => void (refuse = false) };
  }

  it('sends the union of its sources only when it changes, and the rest when a source goes', async () => {
    const h = host();
    const region = createShownRegion(h.invoke, () => 1);
    let sprite = [box(0, 0, 8, 8)];
    region.add(() => sprite);
    const removePanel = region.add(() => [box(16, 16, 24, 24)]);
    region.refresh();
    region.refresh();
    sprite = [box(0, 0, 8, 8)];
    region.refresh();
    sprite = [box(32, 0, 40, 8)];
    region.refresh();
    removePanel();
    await Promise.resolve();
    expect(h.sent).toEqual([
      ['set_shown_region', { boxes: [{ x: 0, y: 0, width: 8, height: 8 }, { x: 16, y: 16, width: 8, height: 8 }] }],
      ['set_shown_region', { boxes: [{ x: 32, y: 0, width: 8, height: 8 }, { x: 16, y: 16, width: 8, height: 8 }] }],
      ['set_shown_region', { boxes: [{ x: 32, y: 0, width: 8, height: 8 }] }],
    ]);
  });

  it('nothing shown is an empty list; a refused list is asked again on the next refresh', async () => {
    const h = host(true);
    const region = createShownRegion(h.invoke, () => 1);
    region.refresh();
    await new Promise((r) => setTimeout(r, 0));
    h.accept();
    region.refresh();
    region.refresh();
    await new Promise((r) => setTimeout(r, 0));
    expect(h.sent).toEqual([['set_shown_region', { boxes: [] }], ['set_shown_region', { boxes: [] }]]);
  });
});

describe('SpriteReach', () => {
  const rect = (x: number, y: number) => ({ x, y, width: 100, height: 100, centerX: x + 50, topY: y });

  it('a resting sprite keeps a small margin; a moving one reaches as far as it goes before the next look', () => {
    const reach = new SpriteReach();
    const key = {};
    expect(reach.box(key, rect(100, 100), 0)).toEqual(box(94, 94, 206, 206));
    expect(reach.box(key, rect(100, 100), 60)).toEqual(box(94, 94, 206, 206));
    // 12 px in 60 ms: 0.2 px/ms, so the box reaches 36 px further on every side.
    const grow = REST_MARGIN_PX + 0.2 * REACH_AHEAD_MS;
    expect(reach.box(key, rect(112, 100), 120)).toEqual(box(112 - grow, 100 - grow, 212 + grow, 200 + grow));
    // A look right after keeps the speed it had.
    expect(reach.box(key, rect(113, 100), 125)).toEqual(box(113 - grow, 100 - grow, 213 + grow, 200 + grow));
    // Stopped: the margin shrinks back.
    expect(reach.box(key, rect(112, 100), 200)).toEqual(box(106, 94, 218, 206));
    // A jump far away (a drop elsewhere) reaches at most 600 px.
    expect(reach.box(key, rect(5000, 100), 230).left).toBe(5000 - 606);
  });
});
