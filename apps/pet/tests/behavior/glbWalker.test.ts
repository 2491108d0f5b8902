import { describe, expect, it } from 'vitest';
import { GlbWalker } from '../../src/engine/behavior/glbWalker';
import { createFakeEnv } from './fakeEnv';
import { FakeRenderer } from './fakeRenderer';

function makeWalker(actions = ['idle', 'walk', 'run'], interactive = true) {
  const env = createFakeEnv();
  const renderer = new FakeRenderer({ actions });
  env.queueRandom(0.5); // a rest of 4 s
  const walker = new GlbWalker(renderer, { interactive }, env);
  const b = renderer.screenBoundsPx;
  const client = (x: number, y: number): [number, number] => [x + b.halfW, b.halfH - y];
  return { env, renderer, walker, client };
}

describe('GlbWalker', () => {
  it('rests at x 0 on the floor, then walks at 90 px/s, at most one capped step per frame', () => {
    const { env, renderer, walker } = makeWalker();
    expect([renderer.worldX, renderer.worldY, renderer.current]).toEqual([0, renderer.floorY, 'idle']);
    walker.start();
    env.advance(3999);
    env.frame(0);
    expect(walker.getState()).toBe('idle');
    env.queueRandom(1); // target: the right end of the range
    env.frame(1);
    expect([walker.getState(), renderer.current, renderer.facing]).toEqual(['walk', 'walk', 1]);
    let x = renderer.worldX;
    for (const gap of [16, 5000, 100, 250]) {
      env.frame(gap);
      expect(renderer.worldX - x).toBeCloseTo(90 * Math.min(gap / 1000, 0.1), 9);
      x = renderer.worldX;
    }
  });

  it('arrives exactly on a target less than one step away and rests 2 to 6 s', () => {
    const { env, renderer, walker } = makeWalker();
    walker.start();
    env.advance(4000);
    env.queueRandom(0.5 + 3 / 1800); // 3 px right of the middle
    env.frame(0);
    expect(walker.getState()).toBe('walk');
    env.queueRandom(0);
    env.frame(100);
    expect(renderer.worldX).toBeCloseTo(3, 9);
    expect(walker.getState()).toBe('idle');
    env.advance(1999);
    env.frame(0);
    expect(walker.getState()).toBe('idle');
    env.frame(1);
    expect(walker.getState()).toBe('walk');
  });

  it('after the window shrinks, a walk ends on its old target; the next target lies in the new range', () => {
    const { env, renderer, walker } = makeWalker();
    walker.start();
    env.advance(4000);
    env.queueRandom(1); // x 900
    env.frame(0);
    renderer.resize(800, 600);
    for (let i = 0; i < 200 && walker.getState() === 'walk'; i++) env.frame(100);
    expect(renderer.worldX).toBe(900);
    env.advance(6000);
    env.queueRandom(0);
    env.frame(0);
    for (let i = 0; i < 300 && walker.getState() === 'walk'; i++) env.frame(100);
    expect(renderer.worldX).toBe(-340);
  });

  it('drags with the feet on the pointer and rests where released, also above the floor', () => {
    const { env, renderer, walker, client } = makeWalker();
    walker.start();
    walker.beginDrag(...client(100, renderer.floorY + 300));
    expect([walker.getState(), renderer.worldX, renderer.worldY]).toEqual(['dragged', 100, renderer.floorY + 300]);
    walker.drag(...client(5000, 5000));
    expect([renderer.worldX, renderer.worldY]).toEqual([900, 480]);
    walker.drag(...client(100, renderer.floorY + 300));
    walker.endDrag();
    expect(walker.getState()).toBe('idle');
    env.runFrames(600, 100);
    expect(renderer.worldY).toBe(renderer.floorY + 300);
  });

  it('ignores drags when not interactive, and drag or endDrag without a press', () => {
    const { renderer, walker, client } = makeWalker(['idle', 'walk'], false);
    walker.beginDrag(...client(100, 100));
    walker.drag(...client(200, 200));
    walker.endDrag();
    expect([walker.getState(), renderer.worldX]).toEqual(['idle', 0]);
    walker.setInteractive(true);
    walker.drag(...client(200, 200));
    expect(renderer.worldX).toBe(0);
    walker.beginDrag(...client(50, 100));
    walker.setInteractive(false);
    expect([walker.getState(), renderer.worldX]).toEqual(['idle', 50]);
  });

  it.each([
    [['idle', 'walk', 'run'], 'walk'],
    [['idle', 'run'], 'run'],
    [['idle'], 'idle'],
  ])('with %j walks showing %s', (actions, clip) => {
    const { env, renderer, walker } = makeWalker(actions);
    walker.start();
    env.advance(4000);
    env.frame(0);
    expect([walker.getState(), renderer.current]).toEqual(['walk', clip]);
  });

  it('after dispose no frame is requested', () => {
    const { env, walker } = makeWalker();
    walker.start();
    env.frame();
    walker.dispose();
    expect(env.pendingFrames()).toBe(0);
  });
});
