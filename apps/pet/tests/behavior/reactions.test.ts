import { describe, expect, it } from 'vitest';
import type { TriggerReaction } from '../../src/engine/behavior/types';
import { HUMAN_ACTIONS, makeController, release, type Harness } from './controllerHarness';

/** Milliseconds the controller stays in "reacting" from now. */
const length = (t: Harness) => t.ctl.timing().reactUntil - t.env.now();

describe('reaction lengths', () => {
  it.each([
    { name: 'trigger, durationMs 500', durationMs: 500, expected: 1200 },
    { name: 'trigger, no durationMs', durationMs: null, expected: 3000 },
    { name: 'trigger, durationMs 5000', durationMs: 5000, expected: 5000 },
  ])('$name', ({ durationMs, expected }) => {
    const reactions: TriggerReaction[] = [];
    const t = makeController({
      actions: { ...HUMAN_ACTIONS, hello: { triggers: ['noon'], durationMs } },
      options: { onReaction: (r) => reactions.push(r) },
    });
    t.env.advance(90_000);
    t.ctl.start();
    t.env.frame(0);
    expect(t.lastPlay()).toBe('hello');
    expect(length(t)).toBe(expected);
    expect(reactions).toEqual([{ trigger: 'noon', action: 'hello', durationMs: durationMs ?? 3000 }]);
  });

  it.each([
    { keys: ['dance'], durationMs: 4000, mult: 2, expected: 8000 },
    { keys: ['dance'], durationMs: 1000, mult: 2, expected: 3000 },
    { keys: ['dance'], durationMs: 1000, mult: 0.5, expected: 1500 },
    { keys: ['dance'], durationMs: 2500, mult: Number.NaN, expected: 2500 },
    { keys: ['missing', 'dance'], durationMs: null, mult: 1, expected: 3000 },
  ])('playAdhoc($keys, $mult) with $durationMs ms: $expected ms', ({ keys, durationMs, mult, expected }) => {
    const t = makeController({ actions: { ...HUMAN_ACTIONS, dance: { durationMs } } });
    expect(t.ctl.playAdhoc(keys, mult)).toBe(true);
    expect(t.lastPlay()).toBe('dance');
    expect(length(t)).toBe(expected);
  });

  it('ambient actions and the recall greeting last at least 1500 ms, a glance 1800 ms', () => {
    const t = makeController({ actions: { idle: {}, wave: { durationMs: 700 }, peek: { durationMs: 9000 } } });
    t.ctl.recallTo(0);
    expect(length(t)).toBe(1500);
    const g = makeController({ actions: { idle: {}, peek: { durationMs: 9000 } } });
    g.ctl.setPointer(50, 0);
    g.ctl.start();
    g.env.frame(0);
    expect([g.lastPlay(), length(g)]).toEqual(['peek', 1800]);
  });

  it('a reaction is timed from when its clip shows, or after 10 s when it never does', () => {
    // Frames come every 100 ms: a clip shown 2400 ms after the ask is first seen by the frame at 2500 ms.
    for (const { showAfterMs, endsAfterMs } of [{ showAfterMs: 0, endsAfterMs: 3000 }, { showAfterMs: 2400, endsAfterMs: 5500 },
      { showAfterMs: null, endsAfterMs: 13_000 }]) {
      const t = makeController({ actions: { ...HUMAN_ACTIONS, dance: { durationMs: 3000 } } });
      t.ctl.start();
      t.env.frame(16);
      t.renderer.shown = showAfterMs === 0;
      const asked = t.env.now();
      expect(t.ctl.playAdhoc(['dance'])).toBe(true);
      let ended: number | null = null;
      for (let elapsed = 0; elapsed <= 20_000 && ended === null; elapsed += 100) {
        if (showAfterMs !== null && t.env.now() - asked >= showAfterMs) t.renderer.shown = true;
        t.env.frame(100);
        if (t.ctl.getState() !== 'reacting') ended = t.env.now() - asked;
      }
      expect(ended, `shown after ${showAfterMs} ms`).toBe(endsAfterMs);
    }
  });

  it('playAdhoc with no playable key returns false and changes nothing', () => {
    const t = makeController();
    const plays = t.renderer.plays.length;
    expect(t.ctl.playAdhoc(['dance', 'cheer'])).toBe(false);
    expect(t.renderer.plays).toHaveLength(plays);
    expect(t.ctl.getState()).toBe('idle');
  });
});

describe('clicks and head pats', () => {
  it('two clicks 500 ms apart: the second press cuts the first reaction and no new one starts', () => {
    const t = makeController();
    t.env.advance(1000);
    const press = () => {
      t.ctl.beginDrag(...t.client(0, t.renderer.floorY + 50));
      t.ctl.endDrag();
      t.ctl.reactToClick();
    };
    press();
    expect([t.ctl.getState(), t.lastPlay()]).toEqual(['reacting', 'poke']);
    t.env.advance(500);
    press();
    expect(t.ctl.getState()).toBe('idle');
    t.env.advance(300);
    t.ctl.reactToClick();
    expect(t.ctl.getState()).toBe('reacting');
  });

  it('a click without a click action only marks the interaction', () => {
    const t = makeController({ actions: { idle: {}, wave: {} } });
    t.env.advance(5000);
    t.ctl.reactToClick();
    expect(t.ctl.getState()).toBe('idle');
    expect(t.ctl.timing().lastInteractionAt).toBe(t.env.now());
  });

  it('a head pat in quiet mode returns false after marking the interaction; a pet gets its own keys', () => {
    const t = makeController();
    t.env.advance(5000);
    t.ctl.setQuiet(true);
    expect(t.ctl.reactToHeadPat()).toBe(false);
    expect(t.ctl.timing().lastInteractionAt).toBe(t.env.now());
    const pet = makeController({ actions: { idle: {}, peek: {}, roll: {}, groom: {} }, subjectKind: 'pet' });
    expect(pet.ctl.reactToHeadPat()).toBe(true);
    expect(pet.lastPlay()).toBe('roll');
  });

  it('a click reaction interrupts an ambient sequence and drops the queued actions', () => {
    const t = makeController({ actions: { ...HUMAN_ACTIONS, stretch: {} }, options: { roaming: false } });
    t.env.advance(40_000);
    t.env.queueRandom(0, 0, 0.9);
    t.ctl.start();
    t.env.frame(0);
    expect(t.ctl.timing().ambientQueue.length).toBeGreaterThan(0);
    t.ctl.reactToClick();
    expect([t.lastPlay(), t.ctl.timing().ambientQueue]).toEqual(['poke', []]);
  });

  it('reactToClick while paused neither reacts nor marks an interaction', () => {
    const t = makeController();
    t.env.advance(5000);
    t.ctl.setPaused(true);
    t.ctl.reactToClick();
    expect(t.ctl.getState()).toBe('idle');
    expect(t.ctl.timing().lastInteractionAt).toBe(t.env.now() - 5000);
  });
});

describe('triggers over time', () => {
  it('idle_long fires 15 min after the last interaction and every 15 min after, its reaction not counting', () => {
    const fired: number[] = [];
    const t = makeController({
      actions: { idle: {}, bored: { triggers: ['idle_long'] } },
      options: { roaming: false, onReaction: () => fired.push(t.env.now()) },
    });
    const t0 = t.env.now();
    t.ctl.start();
    for (let i = 0; i < 46 * 60; i++) t.env.frame(1000);
    expect(fired.map((f) => Math.round((f - t0) / 60_000))).toEqual([15, 30, 45]);
  });

  it('when a reaction ends and another trigger is eligible, it fires in the next idle frame', async () => {
    const t = makeController({
      actions: { idle: {}, hello: { triggers: ['noon'], durationMs: 1000 }, alarm: { triggers: ['memory_high'], durationMs: 1000 } },
      env: { host: () => 95 },
    });
    await t.env.settle();
    t.env.advance(90_000);
    t.ctl.start();
    t.env.frame(0);
    expect(t.lastPlay()).toBe('alarm');
    t.env.advance(1200);
    t.env.frame(0); // the reaction ends: idle
    t.env.frame();
    expect(t.lastPlay()).toBe('hello');
  });
});

describe('interactions', () => {
  const rows: Array<{ call: string; setup?: (t: Harness) => void; run: (t: Harness) => void; marks: boolean }> = [
    { call: 'beginDrag', run: (t) => t.ctl.beginDrag(...t.client(0, t.renderer.floorY)), marks: true },
    { call: 'reactToClick', run: (t) => t.ctl.reactToClick(), marks: true },
    { call: 'reactToClick while falling', setup: (t) => release(t, 300), run: (t) => { expect(t.ctl.getState()).toBe('falling'); t.ctl.reactToClick(); }, marks: true },
    { call: 'reactToHeadPat', run: (t) => t.ctl.reactToHeadPat(), marks: true },
    { call: 'recallTo', run: (t) => t.ctl.recallTo(0), marks: true },
    { call: 'goHome', run: (t) => t.ctl.goHome(), marks: true },
    { call: 'playAdhoc', run: (t) => t.ctl.playAdhoc(['wave']), marks: false },
    { call: 'strollTo', run: (t) => t.ctl.strollTo(300), marks: false },
    { call: 'drag samples and endDrag', setup: (t) => t.ctl.beginDrag(0, 0), run: (t) => { t.ctl.drag(300, 300); t.ctl.endDrag(); }, marks: false },
    { call: 'an ambient action', run: (t) => { t.ctl.start(); t.env.advance(36_000); t.env.frame(0); }, marks: false },
  ];
  it.each(rows)('$call marks an interaction: $marks', ({ setup, run, marks }) => {
    const t = makeController({ options: { homeX: 300 } });
    setup?.(t);
    t.env.advance(5000);
    const before = t.ctl.timing().lastInteractionAt;
    run(t);
    const after = t.ctl.timing().lastInteractionAt;
    if (marks) expect(after).toBeGreaterThan(before);
    else expect(after).toBe(before);
  });
});
