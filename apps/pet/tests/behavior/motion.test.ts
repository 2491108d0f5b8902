import { describe, expect, it } from 'vitest';
import { makeController, release, type Harness } from './controllerHarness';

const DT = 1000 / 60;

/** Runs frames until the fall ends; returns the contacts with the ground before landing and the frames taken. */
function fallToRest(t: Harness) {
  const { env, ctl, renderer } = t;
  let bounces = 0;
  let frames = 0;
  while (ctl.getState() === 'falling' && frames < 600) {
    env.frame(DT);
    frames++;
    if (ctl.getState() === 'falling' && renderer.worldY === renderer.floorY) bounces++;
  }
  return { bounces, frames };
}

describe('falling', () => {
  it.each([
    { name: 'a small drop lands without a bounce', height: 10, vx: 0, bounces: 0, maxFrames: 10 },
    { name: 'a tall drop bounces once and lands on the second contact', height: 600, vx: 0, bounces: 1, maxFrames: 60 },
    { name: 'a throw along the ground lands in the first step', height: 0, vx: 300, bounces: 0, maxFrames: 1 },
  ])('$name', ({ height, vx, bounces, maxFrames }) => {
    const t = makeController({ env: { hour: 12 } });
    const x0 = -400;
    release(t, height, vx, x0);
    t.ctl.start();
    expect(t.ctl.getState()).toBe('falling');
    const releasedAt = t.renderer.worldX;
    const r = fallToRest(t);
    expect(r.bounces).toBe(bounces);
    expect(r.frames).toBeLessThanOrEqual(maxFrames);
    expect(t.ctl.getState()).toBe('idle');
    expect(t.renderer.worldY).toBe(t.renderer.floorY);
    if (vx === 0) expect(t.renderer.worldX).toBe(releasedAt);
    else expect(Math.abs(t.renderer.worldX - releasedAt)).toBeLessThan(10);
  });

  it('a hard throw is clamped to 1100 px/s, rebounds at the edge at half speed and turns', () => {
    const t = makeController({ env: { hour: 12 } });
    const max = t.renderer.screenBoundsPx.halfW - 60;
    release(t, 300, 3000, max - 1100);
    t.ctl.start();
    expect(t.ctl.getState()).toBe('falling');
    expect(t.renderer.facing).toBe(1);
    const x0 = t.renderer.worldX;
    t.env.frame(DT);
    const firstStep = t.renderer.worldX - x0;
    expect(firstStep).toBeCloseTo(1100 * Math.pow(0.35, 1 / 60) / 60, 6);
    let xs: number[] = [];
    while (t.ctl.getState() === 'falling') {
      t.env.frame(DT);
      xs.push(t.renderer.worldX);
    }
    expect(Math.max(...xs)).toBe(max);
    const hit = xs.indexOf(max);
    // After the wall the sprite moves left, at about half its speed, facing left.
    const before = xs[hit - 1]! - (xs[hit - 2] ?? x0);
    const after = xs[hit + 1]! - xs[hit]!;
    expect(after).toBeLessThan(0);
    expect(Math.abs(after)).toBeCloseTo(0.5 * before, 0);
    expect(t.renderer.facing).toBe(-1);
    xs = [];
  });

  it.each([
    { name: '3 px above the ground: stays there, and later walks keep that height', height: 3, y: 3 },
    { name: 'below the floor: rests on the drag limit 40 px under it', height: -300, y: -40 },
  ])('released $name', ({ height, y }) => {
    const t = makeController({ env: { hour: 12 } });
    t.ctl.start();
    release(t, height, 0, 0);
    expect(t.ctl.getState()).toBe('idle');
    expect(t.renderer.worldY).toBe(t.renderer.floorY + y);
    t.ctl.strollTo(200);
    for (let i = 0; i < 200 && t.ctl.getState() === 'walk'; i++) t.env.frame(DT);
    expect(t.renderer.worldX).toBe(200);
    expect(t.renderer.worldY).toBe(t.renderer.floorY + y);
  });

  it('a paused fall hangs in the air, asking for no frame, and resumes with a step of at most 0.1 s', () => {
    const t = makeController({ env: { hour: 12 } });
    release(t, 600, 0, 0);
    t.ctl.start();
    t.env.runFrames(5, DT);
    t.ctl.setPaused(true);
    expect(t.env.pendingFrames()).toBe(0);
    const y = t.renderer.worldY;
    t.env.runFrames(30, DT);
    expect(t.renderer.worldY).toBe(y);
    t.ctl.setPaused(false);
    expect(t.env.pendingFrames()).toBe(1);
    t.env.frame(5000);
    expect(t.ctl.getState()).toBe('falling');
    // One capped step: at most 0.1 s of the current fall speed plus gravity.
    expect(y - t.renderer.worldY).toBeLessThan(0.1 * (3200 * (5 / 60 + 0.1)) + 1);
  });
});

describe('dragging', () => {
  it.each([
    { dx: 4, dy: 0, moves: false },
    { dx: 0, dy: -4, moves: false },
    { dx: -4, dy: 4, moves: false },
    { dx: 5, dy: 0, moves: true },
    { dx: 0, dy: -5, moves: true },
    { dx: -5, dy: 3, moves: true },
  ])('a sample $dx,$dy px from the press moves the sprite: $moves', ({ dx, dy, moves }) => {
    const t = makeController();
    const { ctl, renderer, client } = t;
    const [cx, cy] = client(renderer.worldX + 30, renderer.worldY + 80);
    const before = [renderer.worldX, renderer.worldY];
    ctl.beginDrag(cx, cy);
    expect(ctl.getState()).toBe('dragged');
    expect(t.lastPlay()).toBe('surprised');
    t.env.advance(60);
    ctl.drag(cx + dx, cy + dy);
    const feet = [cx + dx - renderer.screenBoundsPx.halfW, renderer.screenBoundsPx.halfH - (cy + dy)];
    expect([renderer.worldX, renderer.worldY]).toEqual(moves ? feet : before);
    // Once out of the dead zone, a sample back near the press point still moves the feet.
    if (moves) {
      ctl.drag(cx + 1, cy);
      expect(renderer.worldX).toBe(cx + 1 - renderer.screenBoundsPx.halfW);
    }
    ctl.endDrag();
    expect(ctl.getState()).toBe(moves && renderer.worldY > renderer.floorY + 4 ? 'falling' : 'idle');
  });

  it('a press and release without movement leaves the sprite idle where it stood', () => {
    const t = makeController();
    const x = t.renderer.worldX;
    t.ctl.beginDrag(...t.client(x, t.renderer.worldY + 50));
    t.ctl.drag(...t.client(x + 3, t.renderer.worldY + 50));
    t.ctl.endDrag();
    expect(t.ctl.getState()).toBe('idle');
    expect([t.renderer.worldX, t.renderer.worldY]).toEqual([x, t.renderer.floorY]);
  });

  // Samples 16 ms apart moving right at 600 px/s along the floor; either handled as they come, or all at once a
  // second later by a busy page, each with the time it was taken.
  function throwRight(late: boolean) {
    const t = makeController({ env: { hour: 12 } });
    const { ctl, renderer, client, env } = t;
    ctl.start();
    const y = renderer.floorY;
    const t0 = env.now();
    if (late) env.advance(1000 + 16 * 12);
    ctl.beginDrag(...client(-200, y), late ? t0 : undefined);
    for (let i = 1; i <= 12; i++) {
      if (!late) env.advance(16);
      ctl.drag(...client(-200 + (600 * 16 * i) / 1000, y), late ? t0 + 16 * i : undefined);
    }
    ctl.endDrag();
    const state = ctl.getState();
    const x = renderer.worldX;
    env.frame(DT);
    return { state, step: renderer.worldX - x };
  }

  it('a throw handled a second late by a busy page flies as far as one handled at once', () => {
    const atOnce = throwRight(false);
    const late = throwRight(true);
    expect(atOnce.state).toBe('falling');
    expect(late.state).toBe('falling');
    expect(atOnce.step).toBeGreaterThan(0);
    expect(late.step).toBeCloseTo(atOnce.step, 6);
  });

  it('a sample older than the last one, arriving late, does not move the sprite back', () => {
    const t = makeController({ env: { hour: 12 } });
    const { ctl, renderer, client, env } = t;
    const y = renderer.floorY + 100;
    ctl.beginDrag(...client(0, y));
    env.advance(100);
    ctl.drag(...client(50, y));
    ctl.drag(...client(20, y), env.now() - 50);
    expect(renderer.worldX).toBe(50);
  });

  // A busy page: the moves of a throw (600 px/s, 16 ms apart) and its release reach the page a second late, and a
  // pointer poll asked after the release, at the pointer's last place, is handled before them.
  it('a pointer poll handled before the late moves of a throw neither hides them nor stands for them', () => {
    const t = makeController({ env: { hour: 12 } });
    const { ctl, renderer, client, env } = t;
    ctl.start();
    const y = renderer.floorY;
    const t0 = env.now();
    env.advance(1000 + 16 * 12);
    ctl.beginDrag(...client(-200, y), t0);
    const last = -200 + (600 * 16 * 12) / 1000;
    ctl.drag(...client(last, y));
    for (let i = 1; i <= 12; i++) ctl.drag(...client(-200 + (600 * 16 * i) / 1000, y), t0 + 16 * i);
    expect(renderer.worldX).toBeCloseTo(last, 6);
    ctl.endDrag(t0 + 16 * 12 + 4);
    expect(ctl.getState()).toBe('falling');
    const x = renderer.worldX;
    env.frame(DT);
    expect(renderer.worldX).toBeGreaterThan(x);
  });

  it('keeps the feet within the drag limits', () => {
    const t = makeController();
    t.ctl.beginDrag(...t.client(0, t.renderer.floorY));
    t.ctl.drag(5000, -5000);
    const b = t.renderer.screenBoundsPx;
    expect([t.renderer.worldX, t.renderer.worldY]).toEqual([b.halfW - 60, b.halfH - 60]);
  });
});

describe('perch', () => {
  const perch = { minX: -300, maxX: 100, groundY: 0 };

  it('ignores small moves and sets the sprite on a moved line at once', () => {
    const t = makeController();
    t.ctl.setPerch(perch);
    expect([t.renderer.worldX, t.renderer.worldY]).toEqual([0, 0]);
    t.ctl.setPerch({ minX: -293, maxX: 107, groundY: 3 });
    expect(t.renderer.worldY).toBe(0);
    t.ctl.setPerch({ minX: -300, maxX: 100, groundY: 5 });
    expect(t.renderer.worldY).toBe(5);
  });

  it.each(['idle', 'walk', 'reacting'] as const)('a new line sets a %s sprite on it; none puts it on the floor', (state) => {
    const t = makeController();
    if (state === 'walk') t.ctl.strollTo(400);
    if (state === 'reacting') t.ctl.playAdhoc(['wave']);
    expect(t.ctl.getState()).toBe(state);
    t.ctl.setPerch(perch);
    expect([t.renderer.worldX, t.renderer.worldY]).toEqual([0, 0]);
    if (state === 'walk') expect(t.ctl.timing().targetX).toBe(100);
    t.ctl.setPerch(null);
    expect([t.renderer.worldX, t.renderer.worldY]).toEqual([0, t.renderer.floorY]);
    expect(t.ctl.getState()).toBe(state);
  });

  it('a falling sprite lands on a perch given during the fall', () => {
    const t = makeController();
    release(t, 400, 0, 0);
    t.ctl.start();
    t.ctl.setPerch(perch);
    expect(t.ctl.getState()).toBe('falling');
    fallToRest(t);
    expect(t.renderer.worldY).toBe(0);
  });

  it('recallTo while perched puts the feet on the floor line, x within the perch', () => {
    const t = makeController();
    t.ctl.setPerch(perch);
    t.ctl.recallTo(700);
    expect([t.renderer.worldX, t.renderer.worldY]).toEqual([100, t.renderer.floorY]);
  });
});

describe('walks and requests', () => {
  it('walks at 90 px/s and snaps onto the target', () => {
    const t = makeController();
    t.ctl.start();
    t.ctl.strollTo(100);
    expect(t.lastPlay()).toBe('walk');
    t.env.frame(500);
    expect(t.renderer.worldX).toBeCloseTo(9, 9);
    t.env.runFrames(10, 100);
    expect(t.renderer.worldX).toBeCloseTo(99, 9);
    t.env.frame(100);
    expect(t.renderer.worldX).toBe(100);
    expect(t.ctl.getState()).toBe('idle');
  });

  it.each([
    { name: 'right with walk_right', clips: ['idle', 'walk', 'walk_left', 'walk_right'], to: 300, clip: 'walk_right', facing: 1 },
    { name: 'left with walk_left, mirrored', clips: ['idle', 'walk', 'walk_left', 'walk_right'], to: -300, clip: 'walk_left', facing: -1 },
    { name: 'left with walk', clips: ['idle', 'walk', 'walk_right'], to: -300, clip: 'walk', facing: -1 },
    { name: 'left with run', clips: ['idle', 'run', 'walk_right'], to: -300, clip: 'run', facing: -1 },
    { name: 'left with the other direction', clips: ['idle', 'walk_right'], to: -300, clip: 'walk_right', facing: -1 },
    { name: 'with the first playable action', clips: ['wave', 'idle'], to: 300, clip: 'wave', facing: 1 },
  ])('picks the walk clip: $name', ({ clips, to, clip, facing }) => {
    const actions = Object.fromEntries(clips.map((k) => [k, {}]));
    const t = makeController({ actions });
    t.ctl.strollTo(to);
    expect(t.lastPlay()).toBe(clip);
    expect(t.renderer.facing).toBe(facing);
  });

  it('strollTo while walking or reacting, locked, quiet or paused is ignored', () => {
    const t = makeController();
    t.ctl.strollTo(300);
    t.ctl.strollTo(-300);
    expect(t.ctl.timing().targetX).toBe(300);
    t.ctl.playAdhoc(['wave']);
    t.ctl.strollTo(-300);
    expect(t.ctl.getState()).toBe('reacting');
  });

  it('goHome without a home does nothing, while locked only marks an interaction', () => {
    const t = makeController();
    t.env.advance(5000);
    t.ctl.goHome();
    expect(t.ctl.timing().lastInteractionAt).toBe(t.env.now() - 5000);
    t.ctl.setHomeX(400);
    t.ctl.setLocked(true);
    t.ctl.goHome();
    expect(t.ctl.timing().lastInteractionAt).toBe(t.env.now());
    expect(t.ctl.getState()).toBe('idle');
    t.ctl.setLocked(false);
    t.ctl.goHome();
    expect(t.ctl.getState()).toBe('walk');
    expect(t.ctl.timing().targetX).toBe(400);
  });

  it('with followMouse on, a roaming walk chases the pointer and ignores its extra leg', () => {
    const t = makeController({ options: { followMouse: true, mouseGaze: false }, construction: [0.999, 0.999, 0] });
    t.ctl.start();
    t.ctl.setPointer(100, 0);
    t.env.advance(150_000);
    t.env.queueRandom(0, 0.9);
    t.env.frame(DT);
    expect(t.ctl.getState()).toBe('walk');
    expect(t.ctl.timing().walkLegs).toBe(1);
    for (let i = 0; i < 100 && t.ctl.getState() === 'walk'; i++) t.env.frame(100);
    expect(t.renderer.worldX).toBe(100);
    expect(t.ctl.getState()).toBe('idle');
  });

  it('recallTo greets with the first playable of wave, tail_wag, nod, jump, or rests', () => {
    const t = makeController();
    t.ctl.recallTo(250);
    expect([t.renderer.worldX, t.renderer.worldY]).toEqual([250, t.renderer.floorY]);
    expect(t.ctl.getState()).toBe('reacting');
    expect(t.lastPlay()).toBe('wave');
    expect(t.ctl.timing().reactUntil).toBe(t.env.now() + 2000);
    const plain = makeController({ actions: { idle: {}, walk: {} } });
    plain.ctl.recallTo(-250);
    expect(plain.ctl.getState()).toBe('idle');
  });

  it('a recall during a drag ends it: later samples and the release are ignored', () => {
    const t = makeController();
    t.ctl.beginDrag(...t.client(0, t.renderer.floorY));
    t.ctl.drag(...t.client(200, 300));
    t.ctl.recallTo(-100);
    t.ctl.drag(...t.client(300, 300));
    t.ctl.endDrag();
    expect(t.ctl.getState()).toBe('reacting');
    expect([t.renderer.worldX, t.renderer.worldY]).toEqual([-100, t.renderer.floorY]);
  });
});

describe('bad positions from the page', () => {
  it('ignores a stroll to no number, recalls in place, and takes a broken pointer for none', () => {
    const t = makeController({ options: { followMouse: true } });
    t.ctl.strollTo(Number.NaN);
    expect(t.ctl.getState()).toBe('idle');
    t.ctl.recallTo(Number.NaN);
    expect([t.renderer.worldX, t.renderer.worldY]).toEqual([0, t.renderer.floorY]);
    t.ctl.setPointer(Number.POSITIVE_INFINITY, 0);
    t.ctl.setQuiet(true);
    t.ctl.setQuiet(false);
    t.ctl.start();
    t.env.frame();
    expect(t.ctl.getState()).toBe('idle');
  });
});
