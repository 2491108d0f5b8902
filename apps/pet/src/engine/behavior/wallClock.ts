// The local wall clock read through the monotonic clock: a Date is made at most once a minute, so that the engine's
// per-frame hour checks allocate nothing.

import type { WallClock } from './types';

export function createCachedWallClock(monotonicNow: () => number, makeDate: () => Date): WallClock {
  let validUntil = -Infinity;
  let hour = 0;
  let minute = 0;
  const refresh = (): void => {
    const t = monotonicNow();
    if (t < validUntil) return;
    const d = makeDate();
    hour = d.getHours();
    minute = d.getMinutes();
    validUntil = t + (60 - d.getSeconds()) * 1000 - d.getMilliseconds();
  };
  return {
    hour() {
      refresh();
      return hour;
    },
    minute() {
      refresh();
      return minute;
    },
    date: makeDate,
  };
}
