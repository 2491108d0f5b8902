// Builds a behaviour controller over the scripted env and the recording renderer, with a small human sprite.

import { BehaviorController } from '../../src/engine/behavior/behaviorController';
import type { BehaviorOptions } from '../../src/engine/behavior/types';
import { createFakeEnv, type FakeEnvOptions } from './fakeEnv';
import { FakeRenderer, spriteManifest } from './fakeRenderer';

type ActionSpec = { durationMs?: number | null; triggers?: string[]; alpha?: boolean; alphaMp4?: boolean };

export const HUMAN_ACTIONS: Record<string, ActionSpec> = {
  idle: {},
  walk: {},
  wave: { durationMs: 2000 },
  peek: { durationMs: 1000 },
  nod: {},
  surprised: {},
  sit: { durationMs: 4000 },
  yawn: {},
  scratch_head: {},
  poke: { durationMs: 500, triggers: ['click'] },
};

export interface HarnessOptions {
  actions?: Record<string, ActionSpec>;
  /** Keys with a playable clip (default: all). */
  clips?: string[];
  subjectKind?: string;
  options?: BehaviorOptions;
  env?: FakeEnvOptions;
  /** random() values for the constructor's draws: dwell, ambient delay, first walk (default: late, late, late). */
  construction?: [number, number, number];
  width?: number;
  height?: number;
  spriteHeight?: number | null;
}

export function makeController(h: HarnessOptions = {}) {
  const env = createFakeEnv(h.env);
  const actions = h.actions ?? HUMAN_ACTIONS;
  const renderer = new FakeRenderer({
    actions: Object.keys(actions),
    clips: h.clips,
    width: h.width,
    height: h.height,
    spriteHeight: h.spriteHeight,
  });
  const manifest = spriteManifest(actions, h.subjectKind ? { subjectKind: h.subjectKind } : {});
  env.queueRandom(...(h.construction ?? [0.999, 0.999, 0.999]));
  const ctl = new BehaviorController(renderer, manifest, h.options ?? {}, env);
  const b = renderer.screenBoundsPx;
  /** Client px of a world point. */
  const client = (x: number, y: number): [number, number] => [x + b.halfW, b.halfH - y];
  const lastPlay = () => renderer.plays[renderer.plays.length - 1];
  return { env, renderer, ctl, manifest, client, lastPlay };
}

export type Harness = ReturnType<typeof makeController>;

/**
 * Picks the sprite up, lifts it out of the dead zone, holds it still at (x, floor + height) until the velocity estimate has settled, then, when vx
 * is given, moves it sideways at vx px/s for a while, and lets go.
 */
export function release(t: Harness, height: number, vx = 0, x = t.renderer.worldX): void {
  const { ctl, renderer, client, env } = t;
  ctl.beginDrag(...client(renderer.worldX, renderer.worldY));
  // Out of the dead zone first, so that every later sample moves the sprite.
  env.advance(16);
  ctl.drag(...client(x, renderer.floorY + height + 50));
  for (let i = 0; i < 40; i++) {
    env.advance(16);
    ctl.drag(...client(x, renderer.floorY + height));
  }
  for (let i = 0; vx !== 0 && i < 20; i++) {
    env.advance(16);
    ctl.drag(...client(x + (vx * 16 * (i + 1)) / 1000, renderer.floorY + height));
  }
  ctl.endDrag();
}
