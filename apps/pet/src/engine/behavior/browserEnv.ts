// The page's real clock, chance, frames, timers and host, as the behaviour engine takes them.

import { invoke, type ArgsOf } from '../../bridge/ipc';
import { browserFrames, browserTimers } from '../scheduling';
import { createFrameFanOut } from './frameFanOut';
import type { EngineEnv } from './types';
import { createCachedWallClock } from './wallClock';

let shared: EngineEnv | null = null;

/** One environment per page, so that every loop shares one animation-frame request. */
export function browserEnv(): EngineEnv {
  if (shared) return shared;
  const now = () => performance.now();
  shared = {
    now,
    wall: createCachedWallClock(now, () => new Date()),
    random: () => Math.random(),
    frames: createFrameFanOut(browserFrames),
    timers: browserTimers,
    invoke: (cmd, args) => invoke(cmd, (args ?? {}) as ArgsOf<typeof cmd>),
  };
  return shared;
}
