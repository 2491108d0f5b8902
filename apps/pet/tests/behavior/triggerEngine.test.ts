import { describe, expect, it } from 'vitest';
import { TriggerEngine } from '../../src/engine/behavior/triggerEngine';
import { createFakeEnv, type FakeEnv } from './fakeEnv';
import { spriteManifest } from './fakeRenderer';

const MIN = 60_000;

type Step =
  | { at: number; wall?: [number, number]; idleMs?: number; evaluate: string | null; action?: string }
  | { at: number; wall?: [number, number]; click: string | null; action?: string };

interface Scenario {
  name: string;
  hour: number;
  minute?: number;
  /** The memory load every poll reports. */
  mem?: number;
  actions: Record<string, { triggers?: string[]; durationMs?: number }>;
  steps: Step[];
}

const scenarios: Scenario[] = [
  {
    name: 'morning fires at 90 s, water first at 60 min and then hourly',
    hour: 7,
    actions: { hello: { triggers: ['morning'] }, water: { triggers: ['water_reminder'] } },
    steps: [
      { at: 0, evaluate: null },
      { at: 89_999, evaluate: null },
      { at: 90_000, evaluate: 'morning', action: 'hello' },
      { at: 60 * MIN - 1, evaluate: null },
      { at: 60 * MIN, evaluate: 'water_reminder', action: 'water' },
      { at: 119 * MIN, evaluate: null },
      { at: 120 * MIN, evaluate: 'water_reminder' },
    ],
  },
  {
    name: 'high memory outranks the morning greeting, which wins the next evaluation',
    hour: 7,
    mem: 90,
    actions: { hello: { triggers: ['morning'] }, alarm: { triggers: ['memory_high'] } },
    steps: [
      { at: 90_000, evaluate: 'memory_high', action: 'alarm' },
      { at: 90_016, evaluate: 'morning' },
      { at: 90_032, evaluate: null },
    ],
  },
  {
    name: 'memory at 85 % fires',
    hour: 12,
    mem: 85,
    actions: { alarm: { triggers: ['memory_high'] } },
    steps: [{ at: 89_999, evaluate: null }, { at: 90_000, evaluate: 'memory_high' }],
  },
  {
    name: 'memory at 84.9 % does not fire',
    hour: 12,
    mem: 84.9,
    actions: { alarm: { triggers: ['memory_high'] } },
    steps: [{ at: 90_000, evaluate: null }],
  },
  {
    name: 'click cool-down of 800 ms, the first click 800 ms after construction',
    hour: 12,
    actions: { poke: { triggers: ['click'] } },
    steps: [
      { at: 799, click: null },
      { at: 800, click: 'click', action: 'poke' },
      { at: 1300, click: null },
      { at: 1600, click: 'click' },
    ],
  },
  {
    name: 'three click actions rotate by the local minute',
    hour: 12,
    minute: 0,
    actions: { a: { triggers: ['click'] }, b: { triggers: ['click'] }, c: { triggers: ['click'] } },
    steps: [
      { at: 1000, wall: [12, 4], click: 'click', action: 'b' },
      { at: 2000, wall: [12, 4], click: 'click', action: 'b' },
      { at: 3000, wall: [12, 5], click: 'click', action: 'c' },
      { at: 4000, wall: [12, 6], click: 'click', action: 'a' },
    ],
  },
  {
    name: 'idle_long needs 15 min untouched and 15 min since its own firing',
    hour: 12,
    actions: { bored: { triggers: ['idle_long'] } },
    steps: [
      { at: 90_000, idleMs: 899_999, evaluate: null },
      { at: 90_001, idleMs: 900_000, evaluate: 'idle_long' },
      { at: 90_001 + 15 * MIN - 1, idleMs: 3_600_000, evaluate: null },
      { at: 90_001 + 15 * MIN, idleMs: 3_600_000, evaluate: 'idle_long' },
    ],
  },
  {
    name: 'night at 23:00 and at 03:00, not at 06:00',
    hour: 22,
    minute: 58,
    actions: { moon: { triggers: ['night'] } },
    steps: [
      { at: 120_000, wall: [23, 0], evaluate: 'night' },
      { at: 120_000 + 240 * MIN, wall: [3, 0], evaluate: 'night' },
      { at: 120_000 + 480 * MIN, wall: [6, 0], evaluate: null },
    ],
  },
  {
    name: 'noon window is 11:00 to 13:59',
    hour: 10,
    actions: { lunch: { triggers: ['noon'] } },
    steps: [
      { at: 90_000, wall: [10, 59], evaluate: null },
      { at: 90_000, wall: [11, 0], evaluate: 'noon' },
    ],
  },
  {
    name: 'names outside the table and "idle" never fire',
    hour: 12,
    actions: { odd: { triggers: ['full_moon', 'idle'] } },
    steps: [
      { at: 90_000, evaluate: null },
      { at: 10 * 60 * MIN, idleMs: 10 * 60 * MIN, evaluate: null },
    ],
  },
];

function build(s: { hour: number; minute?: number; actions: Scenario['actions'] }, host?: FakeEnv['host']) {
  const env = createFakeEnv({ hour: s.hour, minute: s.minute ?? 0, host });
  const engine = new TriggerEngine(spriteManifest(s.actions), env);
  return { env, engine, t0: env.now() };
}

describe('TriggerEngine', () => {
  it.each(scenarios)('$name', async (s) => {
    const { env, engine, t0 } = build(s, () => s.mem ?? 0);
    await env.settle();
    for (const step of s.steps) {
      env.advance(t0 + step.at - env.now());
      if (step.wall) env.setWall(step.wall[0], step.wall[1]);
      let r;
      if ('click' in step) {
        r = engine.fireClick(env.now());
        expect(r?.trigger ?? null, `click at ${step.at}`).toBe(step.click);
      } else {
        r = engine.evaluate(env.now(), step.idleMs ?? 0);
        expect(r?.trigger ?? null, `evaluate at ${step.at}`).toBe(step.evaluate);
      }
      if (step.action) expect(r?.action).toBe(step.action);
    }
    engine.dispose();
  });

  it('gives the manifest duration, or 3000 ms when there is none', () => {
    const { engine, env } = build({ hour: 12, actions: { a: { triggers: ['click'], durationMs: 500 }, b: {} } });
    expect(engine.durationOf('a')).toBe(500);
    expect(engine.durationOf('b')).toBe(3000);
    expect(engine.durationOf('missing')).toBe(3000);
    env.advance(1000);
    expect(engine.fireClick(env.now())).toEqual({ trigger: 'click', action: 'a', durationMs: 500 });
  });

  it('indexes actions in manifest order, repeating an action that lists a name twice', () => {
    const { engine, env } = build({ hour: 12, actions: { a: { triggers: ['click', 'click'] }, b: { triggers: ['click'] } } });
    const seen = [0, 1, 2, 3].map((m) => {
      env.setWall(12, m);
      return engine.actionFor('click');
    });
    expect(seen).toEqual(['a', 'a', 'b', 'a']);
    expect(engine.actionFor('morning')).toBeNull();
  });
});

describe('memory poll', () => {
  it('asks at once, then 10 s after each reply, and keeps only finite numbers', async () => {
    const replies: unknown[] = [42, 'high', Number.NaN, null, 87];
    const { env, engine } = build({ hour: 12, actions: {} }, () => replies.shift());
    const seen: number[] = [];
    for (let i = 0; i < 5; i++) {
      await env.settle();
      seen.push(engine.getMemUsedPercent());
      expect(env.calls).toHaveLength(i + 1);
      env.advance(9_999);
      expect(env.calls).toHaveLength(i + 1);
      env.advance(1);
    }
    expect(seen).toEqual([42, 42, 42, 42, 87]);
    expect(env.calls.every((c) => c.cmd === 'get_memory_usage' && c.args === undefined)).toBe(true);
    engine.dispose();
  });

  it('asks nothing while held, however long, and at once when released; a reply that comes while held arms nothing', async () => {
    let answer: (v: number) => void = () => {};
    const { env, engine } = build({ hour: 12, actions: {} }, () => new Promise<number>((r) => { answer = r; }));
    expect(env.calls).toHaveLength(1);
    engine.holdPolls(true);
    answer(40);
    await env.settle();
    env.advance(15 * 60_000);
    expect(env.calls).toHaveLength(1);
    expect(engine.getMemUsedPercent()).toBe(40);
    engine.holdPolls(false);
    expect(env.calls).toHaveLength(2);
    answer(60);
    await env.settle();
    engine.holdPolls(false);
    env.advance(10_000);
    expect(env.calls).toHaveLength(3);
    engine.dispose();
  });

  it('sends no second request while one is pending', async () => {
    let answer: (v: number) => void = () => {};
    const { env, engine } = build({ hour: 12, actions: {} }, () => new Promise<number>((r) => { answer = r; }));
    env.advance(60_000);
    expect(env.calls).toHaveLength(1);
    answer(55);
    await env.settle();
    expect(engine.getMemUsedPercent()).toBe(55);
    env.advance(10_000);
    expect(env.calls).toHaveLength(2);
    engine.dispose();
  });

  it('keeps the last value when the host fails, and polls on every 10 s', async () => {
    let fail = false;
    const { env, engine } = build({ hour: 12, actions: { alarm: { triggers: ['memory_high'] } } }, () => {
      if (fail) throw new Error('no such command');
      return 91;
    });
    await env.settle();
    fail = true;
    for (let i = 0; i < 3; i++) {
      env.advance(10_000);
      await env.settle();
    }
    expect(env.calls).toHaveLength(4);
    expect(engine.getMemUsedPercent()).toBe(91);
    engine.dispose();
  });

  it('a host that always fails leaves the load at 0, so memory_high never fires', async () => {
    const { env, engine } = build({ hour: 12, actions: { alarm: { triggers: ['memory_high'] } } }, () =>
      Promise.reject(new Error('down')));
    await env.settle();
    for (let i = 0; i < 12; i++) {
      env.advance(10_000);
      await env.settle();
      expect(engine.evaluate(env.now(), 0)).toBeNull();
    }
    expect(engine.getMemUsedPercent()).toBe(0);
    expect(env.calls.length).toBe(13);
    engine.dispose();
  });

  it('makes no call after dispose, also when a reply was pending', async () => {
    let answer: (v: number) => void = () => {};
    const { env, engine } = build({ hour: 12, actions: {} }, () => new Promise<number>((r) => { answer = r; }));
    engine.dispose();
    answer(70);
    await env.settle();
    env.advance(120_000);
    expect(env.calls).toHaveLength(1);
    expect(env.pendingTimers()).toBe(0);
  });
});
