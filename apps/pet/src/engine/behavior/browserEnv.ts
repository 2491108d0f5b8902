// The page's real clock, chance, frames, timers and host. The only module of the engine that reads them directly.

import { invoke } from '../../bridge/ipc';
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
    frames: createFrameFanOut({
      request: (callback) => window.requestAnimationFrame(callback),
      cancel: (handle) => window.cancelAnimationFrame(handle),
    }),
    timers: {
      setTimeout: (callback, ms) => window.setTimeout(callback, ms),
      clearTimeout: (handle) => window.clearTimeout(handle),
    },
    invoke: (cmd, args) => invoke(cmd, args),
  };
  return shared;
}
