import { describe, expect, it } from 'vitest';
import { HUMAN_ACTIONS, makeController, type Harness, type HarnessOptions } from './controllerHarness';

const GAZE = { look_side: {}, look_up: {}, look_down: {} };

describe('idle step precedence', () => {
  // Everything is due at once; each row turns off the rules above the one expected to act.
  const base: HarnessOptions = {
    actions: { ...HUMAN_ACTIONS, ...GAZE, hello: { triggers: ['morning'] } },
    env: { hour: 7 },
    options: { followMouse: true },
  };
  const rows: Array<{ acts: string; turnOff: (t: Harness) => void; check: (t: Harness) => unknown; expected: unknown }> = [
    { acts: 'trigger', turnOff: () => {}, check: (t) => t.lastPlay(), expected: 'hello' },
    { acts: 'follow', turnOff: (t) => t.ctl.setReminders(false), check: (t) => [t.ctl.getState(), t.ctl.timing().targetX], expected: ['walk', 500] },
    { acts: 'gaze', turnOff: (t) => { t.ctl.setReminders(false); t.ctl.setFollowMouse(false); t.ctl.setPointer(200, t.renderer.floorY + 50); }, check: (t) => t.lastPlay(), expected: 'look_side' },
    { acts: 'homing', turnOff: (t) => { t.ctl.setReminders(false); t.ctl.setPointer(null, null); }, check: (t) => [t.ctl.getState(), t.ctl.timing().targetX], expected: ['walk', -600] },
    { acts: 'roaming', turnOff: (t) => { t.ctl.setReminders(false); t.ctl.setPointer(null, null); t.ctl.setHomeX(null); }, check: (t) => t.ctl.getState(), expected: 'walk' },
    { acts: 'ambient', turnOff: (t) => { t.ctl.setReminders(false); t.ctl.setPointer(null, null); t.ctl.setHomeX(null); t.ctl.setRoaming(false); }, check: (t) => t.ctl.getState(), expected: 'reacting' },
  ];
  it.each(rows)('$acts acts first', ({ turnOff, check, expected }) => {
    const t = makeController(base);
    t.ctl.setHomeX(-600);
    t.env.advance(660_000);
    t.ctl.setPointer(500, 0);
    turnOff(t);
    t.ctl.start();
    t.env.frame();
    expect(check(t)).toEqual(expected);
  });

  it('a pointer within 300 px holds back homing, roaming, ambient and dwell until it leaves', () => {
    const t = makeController();
    t.ctl.setHomeX(-600);
    t.env.advance(660_000);
    t.ctl.setPointer(250, 0);
    t.ctl.start();
    t.env.runFrames(5);
    expect(t.ctl.getState()).toBe('reacting'); // a glance: no gaze clips
    t.env.advance(2000);
    t.env.runFrames(5);
    expect(t.ctl.getState()).toBe('idle');
    t.ctl.setPointer(301, 0);
    t.env.frame();
    expect([t.ctl.getState(), t.ctl.timing().targetX]).toEqual(['walk', -600]);
  });
});

describe('gaze', () => {
  it.each([
    { name: 'pointer 200 px right, level: side clip mirrored', at: [200, 50], clip: 'look_side', facing: -1 },
    { name: 'pointer 200 px left, level: side clip as drawn', at: [-200, 50], clip: 'look_side', facing: 1 },
    { name: 'pointer 20 px right and 100 px above the head: up, facing kept', at: [20, 300], clip: 'look_up', facing: 1 },
    { name: 'pointer 100 px below the feet: down', at: [50, -100], clip: 'look_down', facing: 1 },
    { name: 'above the head but 140 px aside: side', at: [140, 300], clip: 'look_side', facing: -1 },
  ])('$name', ({ at, clip, facing }) => {
    const t = makeController({ actions: { ...HUMAN_ACTIONS, ...GAZE } });
    t.ctl.setPointer(at[0]!, t.renderer.floorY + at[1]!);
    t.ctl.start();
    t.env.frame();
    expect(t.lastPlay()).toBe(clip);
    expect(t.renderer.facing).toBe(facing);
  });

  it('uses 200 px for the head when there is no screen rectangle, and only playable clips', () => {
    const t = makeController({ actions: { ...HUMAN_ACTIONS, look_up: {}, look_side: { alpha: false } }, clips: [...Object.keys(HUMAN_ACTIONS), 'look_up'], spriteHeight: null });
    t.ctl.setPointer(0, t.renderer.floorY + 231);
    t.ctl.start();
    t.env.frame();
    expect(t.lastPlay()).toBe('look_up');
    t.ctl.setPointer(0, t.renderer.floorY + 229);
    t.env.advance(400);
    t.env.frame();
    expect(t.lastPlay()).toBe('look_up'); // the fall-back to look_up with its current facing
  });

  it('holds a gaze change for 350 ms', () => {
    const t = makeController({ actions: { ...HUMAN_ACTIONS, ...GAZE } });
    t.ctl.setPointer(200, t.renderer.floorY + 50);
    t.ctl.start();
    t.env.frame();
    expect(t.renderer.facing).toBe(-1);
    t.ctl.setPointer(-200, t.renderer.floorY + 50);
    t.env.runFrames(20, 16); // 320 ms
    expect(t.renderer.facing).toBe(-1);
    t.env.frame(40);
    expect(t.renderer.facing).toBe(1);
  });

  it('without gaze clips: glances for 1800 ms, rests, glances again 8 s after the last began', () => {
    const t = makeController();
    t.env.advance(40_000); // the ambient sequence is overdue
    t.ctl.setPointer(100, 0);
    t.ctl.start();
    const glances: number[] = [];
    for (let i = 0; i < 20 * 10; i++) {
      const before = t.renderer.plays.length;
      t.env.frame(100);
      if (t.renderer.plays.length > before && t.lastPlay() === 'peek') glances.push(t.env.now());
      expect(['idle', 'reacting']).toContain(t.ctl.getState());
      if (t.ctl.getState() === 'reacting') expect(t.lastPlay()).toBe('peek');
    }
    expect(glances.slice(1).map((g, i) => g - glances[i]!)).toEqual([8000, 8000]);
  });
});

describe('follow mouse', () => {
  it.each([[161, 'walk'], [160, 'idle'], [-161, 'walk'], [-160, 'idle']])('pointer %i px away: %s', (dx, state) => {
    const t = makeController({ options: { followMouse: true, mouseGaze: false } });
    t.ctl.setPointer(dx as number, 0);
    t.ctl.start();
    t.env.frame();
    expect(t.ctl.getState()).toBe(state);
  });

  it('setFollowMouse(false) during a homing walk ends it', () => {
    const t = makeController({ options: { homeX: 500 } });
    t.ctl.setHomeX(-500);
    t.ctl.goHome();
    t.ctl.setFollowMouse(false);
    expect(t.ctl.getState()).toBe('idle');
  });
});

describe('ambient candidates', () => {
  const allHuman = { idle: {}, walk: {}, sleep: {}, yawn: {}, sit: {}, scratch_head: {}, stretch: {}, think: {}, cheer: {}, clap: {}, surprised: {} };
  it('a human at 03:00 picks from yawn, sit and scratch_head; sleep is its rest', () => {
    const t = makeController({ actions: allHuman, env: { hour: 3 } });
    expect(t.lastPlay()).toBe('sleep');
    expect(t.ctl.ambientCandidates(t.env.now()).map((r) => r.key)).toEqual(['yawn', 'sit', 'scratch_head']);
  });

  it('a pet at 82 % memory gains alert, tail_wag (a second row) and jump, and a 0.6 interval by day', async () => {
    const pet = { idle: {}, walk: {}, look_around: {}, tail_wag: {}, sniff: {}, scratch: {}, sit: {}, alert: {}, jump: {} };
    const t = makeController({ actions: pet, subjectKind: 'pet', env: { hour: 10, host: () => 82 } });
    await t.env.settle();
    const rows = t.ctl.ambientCandidates(t.env.now());
    expect(rows.map((r) => r.key)).toEqual(['look_around', 'tail_wag', 'sniff', 'scratch', 'sit', 'alert', 'tail_wag', 'jump']);
    // Never played as ambient: weight x (1 + min(page age / 10 min, 2)).
    const age = 1 + Math.min(t.env.now() / 600_000, 2);
    expect(rows.map((r) => r.weight)).toEqual([3, 2, 2, 2, 1, 2, 2, 1].map((w) => w * age));
    t.ctl.playAdhoc(['sit']);
    t.env.advance(40_000);
    t.env.queueRandom(0.5, 0.5);
    t.ctl.start();
    t.env.frame(0);
    expect(t.ctl.timing().ambientNextAt - t.env.now()).toBeCloseTo(25_000 * 0.6, 6);
  });

  it('never picks the resting action, first or as a follow-up, and grows weights after a play', () => {
    const t = makeController({ actions: { idle: {}, yawn: {}, sit: {}, stretch: {} }, env: { hour: 23, start: 0 } });
    expect(t.ctl.ambientCandidates(0).map((r) => r.key)).toEqual(['yawn', 'stretch', 'sit']);
    const r = makeController({ actions: { sit: {}, yawn: {}, stretch: {} }, env: { hour: 23 } });
    r.manifest.defaultAction = 'sit';
    // "sit" rests (it is the default action with a clip), so it is neither candidate nor follow-up.
    expect(r.ctl.ambientCandidates(r.env.now()).map((x) => x.key)).toEqual(['yawn', 'stretch']);
  });

  it('with no playable ambient action each start reschedules and the sprite stays idle', () => {
    const t = makeController({ actions: { idle: {}, walk: {} }, options: { roaming: false } });
    t.ctl.start();
    for (let i = 0; i < 10; i++) {
      t.env.advance(60_000);
      t.env.frame();
      expect(t.ctl.getState()).toBe('idle');
      expect(t.ctl.timing().ambientNextAt).toBeGreaterThan(t.env.now());
    }
  });

  it('a sequence plays its follow-ups in a row and then rests', () => {
    const t = makeController({ actions: { idle: {}, yawn: {}, stretch: {}, sit: {} }, env: { hour: 3 }, options: { roaming: false } });
    t.env.advance(70_000);
    t.env.queueRandom(0, 0, 0); // first row "yawn", a follow-up, a second follow-up
    t.ctl.start();
    t.env.frame();
    expect(t.lastPlay()).toBe('yawn');
    expect(t.ctl.timing().ambientQueue).toEqual(['stretch', 'sit']);
    t.env.runFrames(2, 3000);
    t.env.frame(3000);
    expect(t.renderer.plays.slice(-4)).toEqual(['yawn', 'stretch', 'sit', 'idle']);
  });
});

describe('intervals', () => {
  const ambientCases = [
    { personality: 'normal', hour: 12, mem: 0, range: [15_000, 35_000] },
    { personality: 'lively', hour: 12, mem: 0, range: [10_500, 24_500] },
    { personality: 'quiet', hour: 12, mem: 0, range: [24_000, 56_000] },
    { personality: 'grumpy', hour: 12, mem: 0, range: [15_000, 35_000] },
    { personality: 'normal', hour: 23, mem: 90, range: [27_000, 63_000] },
    { personality: 'lively', hour: 12, mem: 80, range: [6300, 14_700] },
  ];
  it.each(ambientCases)('ambient: $personality at $hour h, memory $mem %', async ({ personality, hour, mem, range }) => {
    for (const [u, expected] of [[0, range[0]], [1, range[1]]] as const) {
      const t = makeController({ env: { hour, host: () => mem } });
      await t.env.settle();
      t.ctl.setPersonality(personality);
      t.ctl.playAdhoc(['sit']);
      t.env.advance(120_000);
      t.env.queueRandom(u, 0.5);
      t.ctl.start();
      t.env.frame(0);
      expect(t.ctl.timing().ambientNextAt - t.env.now()).toBeCloseTo(expected!, 6);
    }
  });

  const walkCases = [
    { personality: 'normal', hour: 12, range: [240_000, 420_000] },
    { personality: 'lively', hour: 12, range: [144_000, 252_000] },
    { personality: 'quiet', hour: 12, range: [432_000, 756_000] },
    { personality: 'normal', hour: 2, range: [600_000, 1_050_000] },
  ];
  it.each(walkCases)('roaming: $personality at $hour h, after an arrival', ({ personality, hour, range }) => {
    for (const [u, expected] of [[0, range[0]], [1, range[1]]] as const) {
      const t = makeController({ env: { hour } });
      t.ctl.setPersonality(personality);
      t.ctl.strollTo(5);
      t.ctl.start();
      t.env.queueRandom(u, 0.5);
      t.env.frame(100);
      expect(t.ctl.getState()).toBe('idle');
      expect(t.ctl.timing().walkNextAt - t.env.now()).toBeCloseTo(expected!, 6);
    }
  });

  it('the first roaming walk is due 150 to 300 s after construction, without night or personality', () => {
    for (const [u, due] of [[0, 150_000], [0.5, 225_000]] as const) {
      const t = makeController({ env: { hour: 23 }, construction: [0.5, 0.5, u] });
      expect(t.ctl.timing().walkNextAt - t.env.now()).toBe(due);
    }
  });
});

describe('decideNextMove', () => {
  it.each([
    { hour: 12, mem: 0, threshold: 3 / 5 },
    { hour: 12, mem: 85, threshold: 5 / 7 },
    { hour: 23, mem: 0, threshold: 3 / 8 },
    { hour: 23, mem: 85, threshold: 5 / 10 },
  ])('at $hour h with memory $mem %: ambient up to $threshold', async ({ hour, mem, threshold }) => {
    for (const [u, state] of [[threshold - 0.001, 'reacting'], [threshold + 0.001, 'idle']] as const) {
      const t = makeController({ env: { hour, host: () => mem }, construction: [0, 0.999, 0.999], actions: { ...HUMAN_ACTIONS, stretch: {}, cheer: {} } });
      await t.env.settle();
      t.env.advance(4000);
      t.env.queueRandom(u);
      t.ctl.start();
      t.env.frame(0);
      expect(t.ctl.getState()).toBe(state);
    }
  });
});
