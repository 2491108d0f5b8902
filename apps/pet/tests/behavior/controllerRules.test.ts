// The switches' blocking matrix and the state transition table, as data, driven through the public methods.
import { describe, expect, it } from 'vitest';
import type { BehaviorState } from '../../src/engine/behavior/types';
import { HUMAN_ACTIONS, makeController, release, type Harness, type HarnessOptions } from './controllerHarness';

type Condition = 'paused' | 'quiet' | 'locked' | 'notInteractive' | 'dragged' | 'falling';
const CONDITIONS: Condition[] = ['paused', 'quiet', 'locked', 'notInteractive', 'dragged', 'falling'];

function apply(t: Harness, c: Condition): void {
  if (c === 'paused') t.ctl.setPaused(true);
  if (c === 'quiet') t.ctl.setQuiet(true);
  if (c === 'locked') t.ctl.setLocked(true);
  if (c === 'notInteractive') t.ctl.setInteractive(false);
  if (c === 'dragged') t.ctl.beginDrag(...t.client(0, t.renderer.floorY));
  if (c === 'falling') release(t, 300);
}

interface CallRow {
  op: string;
  run: (t: Harness) => unknown;
  /** Allowed (true) or refused (false) per condition, in CONDITIONS order. */
  allowed: [boolean, boolean, boolean, boolean, boolean, boolean];
}

const played = (t: Harness, run: (t: Harness) => unknown) => {
  const n = t.renderer.plays.length;
  const result = run(t);
  return result === true || (result !== false && t.renderer.plays.length > n);
};

const CALLS: CallRow[] = [
  { op: 'beginDrag', run: (t) => t.ctl.beginDrag(...t.client(t.renderer.worldX, t.renderer.worldY)), allowed: [false, true, false, false, true, true] },
  { op: 'reactToClick', run: (t) => t.ctl.reactToClick(), allowed: [false, true, true, false, false, false] },
  { op: 'reactToHeadPat', run: (t) => t.ctl.reactToHeadPat(), allowed: [false, false, true, false, false, false] },
  { op: 'playAdhoc', run: (t) => t.ctl.playAdhoc(['wave']), allowed: [false, false, true, true, false, false] },
  { op: 'strollTo', run: (t) => { t.ctl.strollTo(500); return t.ctl.getState() === 'walk'; }, allowed: [false, false, false, true, false, false] },
  { op: 'goHome', run: (t) => { t.ctl.goHome(); return t.ctl.getState() === 'walk'; }, allowed: [true, true, false, true, false, false] },
  { op: 'recallTo', run: (t) => { t.ctl.recallTo(-200); return t.ctl.getState() === 'reacting'; }, allowed: [true, true, true, true, true, true] },
];

describe('what the switches block: calls', () => {
  const cases = CALLS.flatMap((row) => CONDITIONS.map((c, i) => ({ op: row.op, c, row, allowed: row.allowed[i]! })));
  it.each(cases)('$op while $c: allowed $allowed', ({ c, row, allowed }) => {
    const t = makeController({ options: { homeX: 500 } });
    t.env.advance(1000); // past the first click's cool-down
    apply(t, c);
    expect(played(t, row.run)).toBe(allowed);
  });
});

interface FrameRow {
  rule: string;
  harness: HarnessOptions;
  /** Prepares the situation in which the rule would act at the next frame. */
  prepare: (t: Harness) => void;
  acted: (t: Harness) => boolean;
  /** Per condition among paused, quiet, locked, notInteractive, dragged. */
  allowed: [boolean, boolean, boolean, boolean, boolean];
}

const FRAME_RULES: FrameRow[] = [
  {
    rule: 'trigger reaction',
    harness: { actions: { ...HUMAN_ACTIONS, hello: { triggers: ['morning'] } }, env: { hour: 7 } },
    prepare: (t) => t.env.advance(90_000),
    acted: (t) => t.renderer.plays.includes('hello'),
    allowed: [false, false, true, true, false],
  },
  {
    rule: 'gaze',
    harness: { actions: { ...HUMAN_ACTIONS, look_side: {} } },
    prepare: (t) => t.ctl.setPointer(200, t.renderer.floorY + 50),
    acted: (t) => t.renderer.plays.includes('look_side'),
    allowed: [false, true, true, true, false],
  },
  {
    rule: 'glance',
    harness: {},
    prepare: (t) => t.ctl.setPointer(200, t.renderer.floorY + 50),
    acted: (t) => t.renderer.plays.includes('peek'),
    allowed: [false, true, true, true, false],
  },
  {
    rule: 'follow-mouse walk',
    harness: { options: { followMouse: true } },
    prepare: (t) => t.ctl.setPointer(600, 0),
    acted: (t) => t.ctl.getState() === 'walk',
    allowed: [false, false, false, true, false],
  },
  {
    rule: 'homing walk',
    harness: { options: { roaming: false } },
    prepare: (t) => {
      t.ctl.setHomeX(500);
      t.env.advance(600_001);
    },
    acted: (t) => t.ctl.getState() === 'walk',
    allowed: [false, false, false, true, false],
  },
  {
    rule: 'roaming walk',
    harness: {},
    prepare: (t) => t.env.advance(300_001),
    acted: (t) => t.ctl.getState() === 'walk',
    allowed: [false, false, false, true, false],
  },
  {
    rule: 'ambient sequence',
    harness: {},
    prepare: (t) => t.env.advance(35_001),
    acted: (t) => t.ctl.getState() === 'reacting',
    allowed: [false, false, true, true, false],
  },
  {
    rule: 'dwell decision',
    harness: { construction: [0, 0.999, 0.999] },
    prepare: (t) => {
      t.env.advance(4001);
      t.env.queueRandom(0);
    },
    acted: (t) => t.ctl.getState() === 'reacting',
    allowed: [false, false, true, true, false],
  },
];

describe('what the switches block: the frame step', () => {
  const cases = FRAME_RULES.flatMap((row) =>
    CONDITIONS.slice(0, 5).map((c, i) => ({ rule: row.rule, c, row, allowed: row.allowed[i]! })).concat([
      { rule: row.rule, c: 'none' as Condition, row, allowed: true },
    ]));
  it.each(cases)('$rule while $c: acts $allowed', ({ c, row, allowed }) => {
    const t = makeController(row.harness);
    if ((c as string) !== 'none') apply(t, c);
    t.renderer.plays.length = 0;
    row.prepare(t);
    t.ctl.start();
    t.env.frame();
    expect(row.acted(t)).toBe(allowed);
  });

  it('roaming off blocks roaming walks alone', () => {
    const t = makeController({ options: { roaming: false } });
    t.env.advance(300_001);
    t.ctl.start();
    t.env.frame();
    expect(t.ctl.getState()).toBe('reacting'); // the overdue ambient sequence instead
  });
});

type Setup = (t: Harness) => void;
const FROM: Record<Exclude<BehaviorState, never>, Setup> = {
  idle: () => {},
  walk: (t) => t.ctl.strollTo(600),
  reacting: (t) => t.ctl.playAdhoc(['sit']),
  dragged: (t) => t.ctl.beginDrag(...t.client(0, t.renderer.floorY)),
  falling: (t) => release(t, 300),
};

const EVENTS: Record<string, Setup> = {
  playAdhoc: (t) => t.ctl.playAdhoc(['wave']),
  reactToClick: (t) => t.ctl.reactToClick(),
  reactToHeadPat: (t) => t.ctl.reactToHeadPat(),
  strollTo: (t) => t.ctl.strollTo(-500),
  goHome: (t) => t.ctl.goHome(),
  'setRoaming(false)': (t) => t.ctl.setRoaming(false),
  'setFollowMouse(false)': (t) => t.ctl.setFollowMouse(false),
  'setQuiet(true)': (t) => t.ctl.setQuiet(true),
  'setLocked(true)': (t) => t.ctl.setLocked(true),
  'setInteractive(false)': (t) => t.ctl.setInteractive(false),
  beginDrag: (t) => t.ctl.beginDrag(...t.client(t.renderer.worldX, t.renderer.worldY)),
  'endDrag on the ground': (t) => t.ctl.endDrag(),
  'endDrag high': (t) => {
    t.ctl.drag(...t.client(0, t.renderer.floorY + 200));
    t.env.advance(2000);
    for (let i = 0; i < 40; i++) t.ctl.drag(...t.client(0, t.renderer.floorY + 200));
    t.ctl.endDrag();
  },
  recallTo: (t) => t.ctl.recallTo(0),
  arrival: (t) => { t.ctl.start(); t.env.runFrames(200, 100); },
  'reaction time over': (t) => { t.ctl.start(); t.env.advance(4000); t.env.frame(); },
  landing: (t) => { t.ctl.start(); t.env.runFrames(120); },
};

const TRANSITIONS: Array<[BehaviorState, string, BehaviorState]> = [
  ['idle', 'playAdhoc', 'reacting'],
  ['idle', 'reactToClick', 'reacting'],
  ['idle', 'reactToHeadPat', 'reacting'],
  ['idle', 'strollTo', 'walk'],
  ['idle', 'goHome', 'walk'],
  ['walk', 'arrival', 'idle'],
  ['walk', 'setRoaming(false)', 'idle'],
  ['walk', 'setFollowMouse(false)', 'idle'],
  ['walk', 'setQuiet(true)', 'idle'],
  ['walk', 'setLocked(true)', 'idle'],
  ['walk', 'goHome', 'walk'],
  ['walk', 'playAdhoc', 'reacting'],
  ['walk', 'reactToClick', 'reacting'],
  ['walk', 'reactToHeadPat', 'reacting'],
  ['reacting', 'playAdhoc', 'reacting'],
  ['reacting', 'reactToClick', 'reacting'],
  ['reacting', 'reactToHeadPat', 'reacting'],
  ['reacting', 'reaction time over', 'idle'],
  ['reacting', 'setQuiet(true)', 'idle'],
  ['reacting', 'goHome', 'walk'],
  ['idle', 'beginDrag', 'dragged'],
  ['walk', 'beginDrag', 'dragged'],
  ['reacting', 'beginDrag', 'dragged'],
  ['falling', 'beginDrag', 'dragged'],
  ['dragged', 'endDrag high', 'falling'],
  ['dragged', 'endDrag on the ground', 'idle'],
  ['dragged', 'setInteractive(false)', 'idle'],
  ['dragged', 'setLocked(true)', 'idle'],
  ['idle', 'recallTo', 'reacting'],
  ['walk', 'recallTo', 'reacting'],
  ['dragged', 'recallTo', 'reacting'],
  ['falling', 'recallTo', 'reacting'],
  ['falling', 'landing', 'idle'],
  // What the table does not list leaves the state as it is.
  ['idle', 'setQuiet(true)', 'idle'],
  ['falling', 'setInteractive(false)', 'falling'],
  ['dragged', 'playAdhoc', 'dragged'],
  ['falling', 'goHome', 'falling'],
  ['reacting', 'strollTo', 'reacting'],
];

describe('state transitions', () => {
  it.each(TRANSITIONS)('%s --%s--> %s', (from, event, to) => {
    const t = makeController({ options: { homeX: 400 } });
    t.env.advance(1000);
    FROM[from](t);
    expect(t.ctl.getState()).toBe(from);
    EVENTS[event]!(t);
    expect(t.ctl.getState()).toBe(to);
  });

  it('recallTo without a greeting goes idle from any state', () => {
    for (const from of Object.keys(FROM) as BehaviorState[]) {
      const t = makeController({ actions: { idle: {}, walk: {}, sit: {}, surprised: {} } });
      FROM[from](t);
      t.ctl.recallTo(0);
      expect(t.ctl.getState()).toBe('idle');
    }
  });

  it('after dispose no frame runs and no memory poll is sent', async () => {
    const t = makeController();
    t.ctl.start();
    t.env.frame();
    await t.env.settle();
    t.ctl.dispose();
    const plays = t.renderer.plays.length;
    t.env.advance(60_000);
    t.env.runFrames(10, 1000);
    expect(t.env.pendingFrames()).toBe(0);
    expect(t.env.calls).toHaveLength(1);
    expect(t.renderer.plays).toHaveLength(plays);
    expect(t.renderer.disposed).toBe(false);
  });
});
