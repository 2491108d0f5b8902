// A scripted engine environment for tests and benchmarks: a manual monotonic clock, a wall clock that runs with
// it, seeded (or scripted) chance, frames delivered on demand, timers run as the clock passes them, and a host
// whose replies each test chooses.

import { createFrameFanOut } from '../../src/engine/behavior/frameFanOut';
import type { EngineEnv } from '../../src/engine/behavior/types';

export interface HostCall {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

export type HostHandler = (cmd: string, args: Record<string, unknown> | undefined) => unknown;

export interface FakeEnv extends EngineEnv {
  /** Every host call, in order. */
  readonly calls: HostCall[];
  /** Answers host calls; a thrown error or a rejected promise is a failed call. Default: 0 for every command. */
  host: HostHandler;
  /** Moves the clock on, running every timer that falls due on the way. */
  advance(ms: number): void;
  /** Moves the clock on by ms and delivers one animation frame at the new time. */
  frame(ms?: number): void;
  /** frame(ms) n times. */
  runFrames(n: number, ms?: number): void;
  /** Sets the local wall-clock time of day now (the date stays); it runs on with the monotonic clock. */
  setWall(hour: number, minute?: number, second?: number): void;
  /** The next calls of random() return these values, then the seeded sequence continues. */
  queueRandom(...values: number[]): void;
  /** Number of frame callbacks waiting. */
  pendingFrames(): number;
  pendingTimers(): number;
  /** Lets pending promise callbacks (host replies) run. */
  settle(): Promise<void>;
}

function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export interface FakeEnvOptions {
  /** Monotonic time at creation, ms (a page that has run a while; default 100 000). */
  start?: number;
  /** Local time of day at creation (default 12:00:00 on 2026-03-02). */
  hour?: number;
  minute?: number;
  seed?: number;
  host?: HostHandler;
}

export function createFakeEnv(options: FakeEnvOptions = {}): FakeEnv {
  let now = options.start ?? 100_000;
  // Wall-clock ms at monotonic 0.
  let wallOffset = 0;
  const seeded = mulberry32(options.seed ?? 12345);
  const scripted: number[] = [];
  let rafWaiting: ((t: number) => void) | null = null;
  const timers = new Map<number, { at: number; seq: number; callback: () => void }>();
  let timerSeq = 0;
  let nextTimer = 1;

  const frames = createFrameFanOut({
    request(callback) {
      rafWaiting = callback;
      return 1;
    },
    cancel() {
      rafWaiting = null;
    },
  });

  const wallAt = (t: number) => new Date(wallOffset + t);

  const env: FakeEnv = {
    calls: [],
    host: options.host ?? (() => 0),
    now: () => now,
    wall: {
      hour: () => wallAt(now).getHours(),
      minute: () => wallAt(now).getMinutes(),
      date: () => wallAt(now),
    },
    random: () => (scripted.length > 0 ? (scripted.shift() as number) : seeded()),
    frames,
    timers: {
      setTimeout(callback, ms) {
        const handle = nextTimer++;
        timers.set(handle, { at: now + Math.max(0, ms), seq: timerSeq++, callback });
        return handle;
      },
      clearTimeout(handle) {
        timers.delete(handle);
      },
    },
    invoke: (<T>(cmd: string, args?: Record<string, unknown>): Promise<T> => {
      env.calls.push({ cmd, args });
      try {
        return Promise.resolve(env.host(cmd, args) as T);
      } catch (error) {
        return Promise.reject(error);
      }
    }) as EngineEnv['invoke'],
    advance(ms) {
      const until = now + ms;
      for (;;) {
        let dueHandle = 0;
        let due: { at: number; seq: number; callback: () => void } | undefined;
        for (const [handle, timer] of timers) {
          if (timer.at > until) continue;
          if (!due || timer.at < due.at || (timer.at === due.at && timer.seq < due.seq)) {
            due = timer;
            dueHandle = handle;
          }
        }
        if (!due) break;
        timers.delete(dueHandle);
        now = Math.max(now, due.at);
        due.callback();
      }
      now = until;
    },
    frame(ms = 1000 / 60) {
      env.advance(ms);
      const callback = rafWaiting;
      rafWaiting = null;
      callback?.(now);
    },
    runFrames(n, ms) {
      for (let i = 0; i < n; i++) env.frame(ms);
    },
    setWall(hour, minute = 0, second = 0) {
      const base = wallAt(now);
      const wanted = new Date(base.getFullYear(), base.getMonth(), base.getDate(), hour, minute, second);
      wallOffset = wanted.getTime() - now;
    },
    queueRandom(...values) {
      scripted.push(...values);
    },
    pendingFrames: () => (rafWaiting ? 1 : 0),
    pendingTimers: () => timers.size,
    async settle() {
      for (let i = 0; i < 5; i++) await Promise.resolve();
    },
  };
  wallOffset = new Date(2026, 2, 2, options.hour ?? 12, options.minute ?? 0, 0).getTime() - now;
  return env;
}
