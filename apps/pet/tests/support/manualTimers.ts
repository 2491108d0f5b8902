// Timers and a clock that move only when a test says so.
import type { Timers } from '../../src/engine/scheduling';

export type ManualTimers = Timers & {
  /** Moves the clock on by `ms`, running every timer that falls due on the way in time order, new ones too. */
  run(ms: number): void;
  /** The page's thread was busy: the clock moves on by `ms` first, then the timers due meanwhile run, late. */
  busy(ms: number): void;
  pending(): number;
  now(): number;
};

export function manualTimers(): ManualTimers {
  let now = 0;
  let seq = 0;
  const queue = new Map<number, { at: number; cb: () => void }>();
  return {
    setTimeout: (cb, ms) => {
      queue.set(++seq, { at: now + Math.max(0, ms), cb });
      return seq;
    },
    clearTimeout: (h) => {
      queue.delete(h);
    },
    run(ms) {
      const end = now + ms;
      for (;;) {
        const next = [...queue].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at || a[0] - b[0])[0];
        if (!next) break;
        queue.delete(next[0]);
        now = Math.max(now, next[1].at);
        next[1].cb();
      }
      now = end;
    },
    busy(ms) {
      now += ms;
      this.run(0);
    },
    pending: () => queue.size,
    now: () => now,
  };
}
