import { describe, expect, it } from 'vitest';
import { ClickThrough } from '../../src/pages/overlay/clickThrough';
import { EventClock } from '../../src/pages/overlay/eventClock';
import { getPointerPosition } from '../../src/pages/overlay/pointer';
import { PETTING_ACTIONS, POLL_INTERVAL_MS, PointerLoop } from '../../src/pages/overlay/pointerLoop';
import { NO_COMPANION, type FollowerPlacement } from '../../src/pages/overlay/seams';
import type { ClientBox, OverlayMode } from '../../src/pages/overlay/types';
import { createFakeEnv } from '../behavior/fakeEnv';
import { FakeController, flush, OverlayRenderer } from './fakes';

// The sprite's box in a 1000 x 800 window: x 400..600, y 200..400 (head above y 270).
const ON = { clientX: 500, clientY: 300 };
const OFF = { clientX: 100, clientY: 100 };

function setup(options: { interactive?: boolean; homeX?: number | null; mode?: OverlayMode; failClickThrough?: number } = {}) {
  const env = createFakeEnv();
  const renderer = new OverlayRenderer();
  const controller = new FakeController(renderer);
  const state = { pointer: null as { clientX: number; clientY: number; buttons?: number } | null, hidden: false, mode: options.mode ?? 'normal' };
  let failures = options.failClickThrough ?? 0;
  env.host = (cmd) => {
    if (cmd === 'get_mouse_position') return state.pointer;
    if (cmd === 'set_click_through' && failures > 0) {
      failures -= 1;
      throw 'window operation failed';
    }
    return null;
  };
  const said: string[] = [];
  const recorded: string[] = [];
  const placed: FollowerPlacement[] = [];
  let menu: ClientBox | null = null;
  let closes = 0;
  let statusShown = 0;
  const seams = {
    ...NO_COMPANION,
    say: (t: string) => void said.push(t),
    recordInteraction: (k: string) => void recorded.push(k),
    showStatusPanel: () => void (statusShown += 1),
    placeFollowers: (p: FollowerPlacement) => void placed.push(p),
    panelBoxes: () => ({ statusPanel: null, contextMenu: menu, chatPanel: null }),
    closeContextMenu: () => {
      closes += 1;
      menu = null;
    },
    followerSizes: () => ({ bubble: { width: 240, height: 60 }, statusPanel: { width: 258, height: 200 } }),
  };
  const clickThrough = new ClickThrough(env.invoke);
  const loop = new PointerLoop({
    env,
    clickThrough,
    pointer: () => getPointerPosition(env.invoke, 1).catch(() => null),
    renderer: () => renderer,
    controller: () => controller,
    behavior: () => controller,
    mode: () => state.mode,
    suppressed: () => false,
    hidden: () => state.hidden,
    homeX: () => (options.homeX === undefined ? null : options.homeX),
    interactive: options.interactive ?? true,
    viewport: () => ({ width: 1000, height: 800 }),
    seams,
    t: (k) => k,
  });
  const sends = () => env.calls.filter((c) => c.cmd === 'set_click_through').map((c) => c.args?.ignore);
  // One tick at the given pointer, then the 60 ms wait.
  const tickAt = async (p: { clientX: number; clientY: number; buttons?: number } | null) => {
    state.pointer = p;
    env.advance(POLL_INTERVAL_MS);
    await flush();
  };
  const begin = async (p: { clientX: number; clientY: number } | null = OFF) => {
    state.pointer = p;
    loop.start();
    await flush();
  };
  return {
    env, renderer, controller, state, loop, clickThrough, sends, tickAt, begin, said, recorded, placed, seams,
    openMenu: (b: ClientBox) => void (menu = b),
    closes: () => closes,
    statusShown: () => statusShown,
  };
}

describe('click-through', () => {
  it('resting on the sprite sends "don\'t" once, leaving sends "pass" once', async () => {
    const s = setup();
    await s.begin(OFF);
    expect(s.sends()).toEqual([true]);
    for (let i = 0; i < 5; i++) await s.tickAt(ON);
    for (let i = 0; i < 5; i++) await s.tickAt(OFF);
    expect(s.sends()).toEqual([true, false, true]);
    await s.tickAt(null);
    expect(s.sends()).toEqual([true, false, true]);
    s.loop.stop();
  });

  it('with interaction off the window always passes clicks, and a press does nothing', async () => {
    const s = setup({ interactive: false });
    await s.begin(ON);
    for (let i = 0; i < 3; i++) await s.tickAt(ON);
    s.loop.press({ ...ON });
    await s.tickAt({ clientX: 700, clientY: 300 });
    expect(s.sends()).toEqual([true]);
    expect(s.controller.named('beginDrag')).toEqual([]);
    s.loop.stop();
  });

  it('a drag that leaves the sprite keeps the mouse, and the release gives it back', async () => {
    const s = setup();
    await s.begin(ON);
    s.loop.press({ ...ON, buttons: 1 });
    for (const x of [560, 700, 900]) await s.tickAt({ clientX: x, clientY: 300 });
    await s.tickAt(null);
    expect(s.sends()).toEqual([false]);
    expect(s.controller.named('drag')).toEqual([[560, 300], [700, 300], [900, 300]]);
    s.loop.release({ clientX: 900, clientY: 300 });
    await s.tickAt(OFF);
    expect(s.sends()).toEqual([false, true]);
    expect(s.recorded).toEqual(['drag']);
    s.loop.stop();
  });

  it('the first tick of each loop sends whatever was sent before', async () => {
    const s = setup();
    await s.begin(ON);
    await s.tickAt(OFF);
    s.loop.stop();
    const again = new PointerLoop({ ...(s.loop as unknown as { d: ConstructorParameters<typeof PointerLoop>[0] }).d });
    again.start();
    await flush();
    expect(s.sends()).toEqual([false, true, true]);
    again.stop();
  });

  it('after a stall of the page, or when the window is shown again, the value is sent again: the host may have reset it', async () => {
    const s = setup();
    await s.begin(ON);
    await s.tickAt(ON);
    expect(s.sends()).toEqual([false]);
    // One tick hangs for 2 s (a busy page): the next one starts long after it.
    const host = s.env.host;
    let answer: (() => void) | null = null;
    s.env.host = (cmd, args) =>
      cmd === 'get_mouse_position' && !answer ? new Promise((resolve) => (answer = () => resolve(s.state.pointer))) : host(cmd, args);
    await s.tickAt(ON);
    s.env.advance(2_000);
    answer!();
    s.env.host = host;
    await flush();
    await s.tickAt(ON);
    expect(s.sends()).toEqual([false, false]);
    await s.tickAt(ON);
    s.loop.shown();
    await s.tickAt(ON);
    await s.tickAt(ON);
    expect(s.sends()).toEqual([false, false, false]);
    s.loop.stop();
  });

  it('a step that throws is reported once and the loop goes on', async () => {
    const s = setup();
    const errors: unknown[] = [];
    (s.loop as unknown as { d: { onError: (e: unknown) => void } }).d.onError = (e) => void errors.push(e);
    let broken = true;
    const place = s.seams.placeFollowers;
    s.seams.placeFollowers = (p) => {
      if (broken) throw new Error('no bubble');
      place(p);
    };
    await s.begin(OFF);
    for (let i = 0; i < 3; i++) {
      s.renderer.setPositionPx(i * 10, s.renderer.worldY);
      await s.tickAt(OFF);
    }
    expect(errors).toHaveLength(1);
    broken = false;
    await s.tickAt(ON);
    expect(s.sends()).toEqual([true, false]);
    s.loop.stop();
  });

  it('a failed "pass" is sent again on the next tick', async () => {
    const s = setup();
    await s.begin(ON);
    await s.tickAt(ON);
    expect(s.sends()).toEqual([false]);
    s.env.host = ((base) => (cmd: string, args: Record<string, unknown> | undefined) => {
      if (cmd === 'set_click_through' && args?.ignore === true && s.sends().filter((v) => v === true).length === 1) throw 'busy';
      return base(cmd, args);
    })(s.env.host);
    await s.tickAt(OFF);
    await s.tickAt(OFF);
    await s.tickAt(OFF);
    expect(s.sends()).toEqual([false, true, true]);
    expect(s.clickThrough.lastConfirmed).toBe(true);
    s.loop.stop();
  });
});

describe('petting', () => {
  // Strokes of 20 px: right, left, right, left, right are four turns.
  const strokes = [480, 500, 480, 500, 480, 500].map((x) => ({ clientX: x, clientY: 300 }));

  it('four turns in 2 s give one reaction; another only after 20 s', async () => {
    const s = setup();
    await s.begin(ON);
    for (const p of strokes) await s.tickAt(p);
    expect(s.controller.named('playAdhoc')).toEqual([[[...PETTING_ACTIONS]]]);
    expect(s.said).toHaveLength(1);
    expect(s.said[0]).toMatch(/^bubble\.petting\.[012]$/);
    expect(s.recorded).toEqual(['petting']);
    for (const p of strokes) await s.tickAt(p);
    expect(s.recorded).toEqual(['petting']);
    s.env.advance(20_000);
    for (const p of strokes) await s.tickAt(p);
    expect(s.recorded).toEqual(['petting', 'petting']);
    s.loop.stop();
  });

  it('turns spread over more than 2 s, small steps, leaving the sprite or a drag reset the count', async () => {
    const slow = setup();
    await slow.begin(ON);
    for (const p of strokes) {
      await slow.tickAt(p);
      slow.env.advance(700);
    }
    expect(slow.recorded).toEqual([]);

    const tiny = setup();
    await tiny.begin(ON);
    for (const x of [500, 503, 500, 503, 500, 503]) await tiny.tickAt({ clientX: x, clientY: 300 });
    expect(tiny.recorded).toEqual([]);

    const left = setup();
    await left.begin(ON);
    for (const p of strokes.slice(0, 4)) await left.tickAt(p);
    await left.tickAt(OFF);
    for (const p of strokes.slice(0, 3)) await left.tickAt(p);
    expect(left.recorded).toEqual([]);

    const dragged = setup();
    await dragged.begin(ON);
    for (const p of strokes.slice(0, 4)) await dragged.tickAt(p);
    dragged.loop.press({ ...ON, buttons: 1 });
    await dragged.tickAt(ON);
    dragged.loop.release({ ...ON });
    for (const p of strokes.slice(0, 3)) await dragged.tickAt(p);
    expect(dragged.controller.named('playAdhoc')).toEqual([]);
    for (const s of [slow, tiny, left, dragged]) s.loop.stop();
  });

  it('a paused sprite is not petted, but the count still starts over', async () => {
    const s = setup({ mode: 'paused' });
    await s.begin(ON);
    for (const p of strokes) await s.tickAt(p);
    expect(s.recorded).toEqual([]);
    s.loop.stop();
  });
});

describe('presses', () => {
  it.each([
    [4, 'click'],
    [5, 'drag'],
  ])('a press that moves %i px is a %s', async (dx, kind) => {
    const s = setup();
    await s.begin(ON);
    s.loop.press({ ...ON, buttons: 1 });
    await s.tickAt({ clientX: ON.clientX + dx, clientY: ON.clientY });
    s.loop.release({ clientX: ON.clientX + dx, clientY: ON.clientY });
    expect(s.recorded).toEqual([kind]);
    expect(s.controller.named('reactToClick')).toHaveLength(kind === 'click' ? 1 : 0);
    expect(s.statusShown()).toBe(kind === 'click' ? 1 : 0);
    expect(s.controller.named('endDrag')).toHaveLength(1);
    s.loop.stop();
  });

  it('a quick drag released between two ticks is still a drag', async () => {
    const s = setup();
    await s.begin(ON);
    s.loop.press({ ...ON, buttons: 1 });
    s.loop.release({ clientX: ON.clientX + 30, clientY: ON.clientY });
    expect(s.recorded).toEqual(['drag']);
    s.loop.stop();
  });

  it.each([
    [120, ['click', 'goHome']],
    [null, ['click', 'click']],
  ])('two clicks 300 ms apart with home %s', async (homeX, expected) => {
    const s = setup({ homeX });
    await s.begin(ON);
    const outcome: string[] = [];
    for (let i = 0; i < 2; i++) {
      const before = s.recorded.length;
      const homes = s.controller.named('goHome').length;
      s.loop.press({ clientX: 500, clientY: 350 });
      s.loop.release({ clientX: 500, clientY: 350 });
      outcome.push(s.recorded.length > before ? s.recorded.at(-1)! : s.controller.named('goHome').length > homes ? 'goHome' : '?');
      s.env.advance(300);
    }
    expect(outcome).toEqual(expected);
    s.loop.stop();
  });

  it.each([
    { name: 'stamped 300 ms apart, both handled a second late, are a double click', gap: 300, home: true, expected: ['click', 'goHome'] },
    { name: 'stamped 500 ms apart, handled together, are two clicks', gap: 500, home: true, expected: ['click', 'click'] },
  ])('two clicks $name', async ({ gap, home, expected }) => {
    const s = setup({ homeX: home ? 120 : null });
    await s.begin(ON);
    // The pointer came over the sprite while the page was still quick: its stamps match the page clock.
    s.loop.move({ ...ON, buttons: 0, timeStamp: s.env.now() });
    const t0 = s.env.now();
    // The page was busy: both clicks reach it together, long after they happened.
    s.env.advance(1000 + gap);
    const outcome: string[] = [];
    for (const at of [t0, t0 + gap]) {
      const before = s.recorded.length;
      const homes = s.controller.named('goHome').length;
      s.loop.press({ clientX: 500, clientY: 350, timeStamp: at });
      s.loop.release({ clientX: 500, clientY: 350, timeStamp: at + 60 });
      outcome.push(s.recorded.length > before ? s.recorded.at(-1)! : s.controller.named('goHome').length > homes ? 'goHome' : '?');
    }
    expect(outcome).toEqual(expected);
    expect(s.controller.times('beginDrag')).toEqual([t0, t0 + gap]);
    s.loop.stop();
  });

  it('pointer samples reach the drag with the time they were asked for, mouse moves with their own', async () => {
    const s = setup();
    await s.begin(ON);
    s.loop.press({ ...ON, buttons: 1, timeStamp: s.env.now() });
    const asked = s.env.now() + POLL_INTERVAL_MS;
    await s.tickAt({ clientX: 560, clientY: 300 });
    s.env.advance(10);
    s.loop.move({ clientX: 580, clientY: 300, buttons: 1, timeStamp: asked + 5 });
    expect(s.controller.times('drag')).toEqual([asked, asked + 5]);
    s.loop.stop();
  });

  it.each([
    [0.34, 'headpat'],
    [0.36, 'click'],
  ])('a press at %s of the height from the top is a %s', async (share, kind) => {
    const s = setup();
    await s.begin(ON);
    const y = 200 + share * 200;
    s.loop.press({ clientX: 500, clientY: y });
    s.loop.release({ clientX: 500, clientY: y });
    expect(s.recorded).toEqual([kind]);
    if (kind === 'headpat') expect(s.said[0]).toMatch(/^bubble\.headpat\.[012]$/);
    s.loop.stop();
  });

  it('a head pat the controller refuses is a click', async () => {
    const s = setup();
    s.controller.headPatAnswer = false;
    await s.begin(ON);
    s.loop.press({ clientX: 500, clientY: 210 });
    s.loop.release({ clientX: 500, clientY: 210 });
    expect(s.recorded).toEqual(['click']);
    expect(s.said).toEqual([]);
    s.loop.stop();
  });

  it('a drag outlives a lost focus and moves that say no button is down; the server\'s own button state ends it', async () => {
    const s = setup();
    await s.begin(ON);
    s.loop.press({ ...ON, buttons: 1 });
    await s.tickAt({ ...ON, buttons: 1 });
    // What the web view reports when the window loses the focus while the button is held.
    s.loop.move({ clientX: 530, clientY: 300, buttons: 0 });
    await s.tickAt({ clientX: 540, clientY: 300, buttons: 1 });
    await s.tickAt({ clientX: 550, clientY: 300 });
    expect(s.loop.isDragging).toBe(true);
    expect(s.controller.named('endDrag')).toHaveLength(0);
    expect(s.sends()).toEqual([false]);
    // The release never reached the page; the next sample says the server saw no button held.
    await s.tickAt({ clientX: 560, clientY: 300, buttons: 0 });
    expect(s.loop.isDragging).toBe(false);
    expect(s.controller.named('endDrag')).toHaveLength(1);
    expect(s.recorded).toEqual(['drag']);
    // Its late "mouseup" changes nothing more.
    s.loop.release({ clientX: 560, clientY: 300 });
    await s.tickAt(OFF);
    expect(s.controller.named('endDrag')).toHaveLength(1);
    expect(s.recorded).toEqual(['drag']);
    expect(s.controller.named('reactToClick')).toEqual([]);
    expect(s.sends()).toEqual([false, true]);
    s.loop.stop();
  });

  it('a sample asked for before the press says nothing of it; one asked during it ends a press that did not move as a click', async () => {
    const s = setup();
    await s.begin(ON);
    // The tick asks for the pointer, the press is handled before the reply comes.
    s.state.pointer = { ...ON, buttons: 0 };
    s.env.advance(POLL_INTERVAL_MS);
    s.loop.press({ ...ON, buttons: 1 });
    await flush();
    expect(s.loop.isDragging).toBe(true);
    await s.tickAt({ ...ON, buttons: 0 });
    expect(s.loop.isDragging).toBe(false);
    expect(s.recorded).toEqual(['click']);
    expect(s.controller.named('reactToClick')).toHaveLength(1);
    s.loop.stop();
  });

  it('the context menu opens only with interaction on, hiding the status panel; it closes beyond 40 px off the sprite', async () => {
    const s = setup();
    await s.begin(ON);
    let prevented = 0;
    s.loop.contextMenu({ clientX: 500, clientY: 300, preventDefault: () => void (prevented += 1) });
    expect(prevented).toBe(1);
    s.openMenu({ left: 600, top: 300, right: 788, bottom: 630 });
    await s.tickAt({ clientX: 630, clientY: 290 });
    await s.tickAt({ clientX: 820, clientY: 400 });
    expect(s.closes()).toBe(0);
    await s.tickAt({ clientX: 829, clientY: 400 });
    expect(s.closes()).toBe(1);
    s.loop.stop();
  });
});

describe('stillness, hiding and followers', () => {
  it('a pointer resting 3 minutes far from the sprite sends it strolling once, beside the pointer', async () => {
    const s = setup();
    const far = { clientX: 950, clientY: 700 };
    await s.begin(far);
    s.env.advance(180_001);
    s.env.queueRandom(0.2);
    await s.tickAt(far);
    for (let i = 0; i < 3; i++) await s.tickAt(far);
    expect(s.controller.named('strollTo')).toEqual([[450 - 120]]);
    await s.tickAt({ clientX: 940, clientY: 700 });
    s.env.advance(180_001);
    // The tick that was due during the wait asked for the pointer before it; the next one asks after.
    await s.tickAt({ clientX: 940, clientY: 700 });
    await s.tickAt({ clientX: 940, clientY: 700 });
    expect(s.controller.named('strollTo')).toHaveLength(2);
    s.loop.stop();
  });

  it('while hidden there is no sprite: clicks pass, no petting, no stroll, no host queries; showing resumes', async () => {
    const s = setup();
    await s.begin(ON);
    s.state.hidden = true;
    const queries = () => s.env.calls.filter((c) => c.cmd === 'get_mouse_position').length;
    await s.tickAt(ON);
    const asked = queries();
    for (let i = 0; i < 20; i++) await s.tickAt({ clientX: i % 2 ? 480 : 500, clientY: 300 });
    s.env.advance(200_000);
    await s.tickAt(ON);
    expect(queries()).toBe(asked);
    expect(s.sends()).toEqual([false, true]);
    expect(s.recorded).toEqual([]);
    expect(s.controller.named('strollTo')).toEqual([]);
    s.state.hidden = false;
    s.loop.resume();
    await flush();
    expect(queries()).toBe(asked + 1);
    expect(s.sends()).toEqual([false, true, false]);
    s.loop.stop();
  });

  it('the bubble and the status panel stay 8 px inside the window; a resting sprite moves nothing', async () => {
    const s = setup();
    await s.begin(OFF);
    expect(s.placed.at(-1)?.bubble).toEqual({ x: 500, y: 194 });
    await s.tickAt(OFF);
    expect(s.placed).toHaveLength(1);
    // At the left edge and near the top, as while dragging.
    s.renderer.setPositionPx(-480, 330);
    await s.tickAt(OFF);
    expect(s.placed.at(-1)?.bubble).toEqual({ x: 128, y: 68 });
    s.renderer.setPositionPx(-479.8, 330);
    await s.tickAt(OFF);
    expect(s.placed).toHaveLength(2);
    s.loop.stop();
  });

  it('stops cleanly: no further ticks, and a running drag ends', async () => {
    const s = setup();
    await s.begin(ON);
    s.loop.press({ ...ON });
    s.loop.stop();
    expect(s.controller.named('endDrag')).toHaveLength(1);
    const calls = s.env.calls.length;
    await s.tickAt(ON);
    expect(s.env.calls.length).toBe(calls);
  });
});

describe('the event clock', () => {
  it('keeps the events\' own spacing on the page clock, whatever their stamps\' clock and however late they are handled', () => {
    let now = 5_000;
    const clock = new EventClock(() => now);
    // Stamps run 50 ms ahead of the page clock; the first event is handled at once.
    expect(clock.at(5_050)).toBe(5_000);
    now = 6_200;
    // Two events 300 ms apart, handled together a second later.
    expect([clock.at(5_350), clock.at(5_650)]).toEqual([5_300, 5_600]);
    // A quicker event than any before moves the estimate; nothing lands ahead of now.
    expect(clock.at(6_260)).toBe(6_200);
    expect(clock.at(undefined)).toBe(6_200);
    expect(clock.at(Number.NaN)).toBe(6_200);
  });
});

describe('getPointerPosition', () => {
  it.each([
    [1, { clientX: 301, clientY: 99 }],
    [2, { clientX: 150.5, clientY: 49.5 }],
    [undefined, { clientX: 301, clientY: 99 }],
  ])('device pixel ratio %s', async (ratio, expected) => {
    const env = createFakeEnv({ host: () => ({ clientX: 301, clientY: 99 }) });
    expect(await getPointerPosition(env.invoke, ratio)).toEqual(expected);
  });

  it('a null reply is no pointer', async () => {
    const env = createFakeEnv({ host: () => null });
    expect(await getPointerPosition(env.invoke, 2)).toBeNull();
  });
});
