// One animation-frame request shared by every loop on a page: each subscriber gets a one-shot callback, as with
// requestAnimationFrame itself, and the underlying request exists only while someone waits for a frame.

import type { FrameScheduler } from '../scheduling';

export interface RawFrames {
  request(callback: (nowMs: number) => void): number;
  cancel(handle: number): void;
}

export function createFrameFanOut(raw: RawFrames): FrameScheduler {
  // Two maps swapped each frame so that a frame allocates nothing; callbacks requested during a frame wait for the next.
  let waiting = new Map<number, (nowMs: number) => void>();
  let running = new Map<number, (nowMs: number) => void>();
  let nextHandle = 1;
  let rawHandle = 0;

  const onFrame = (nowMs: number): void => {
    rawHandle = 0;
    const due = waiting;
    waiting = running;
    running = due;
    for (const callback of due.values()) {
      try {
        callback(nowMs);
      } catch (error) {
        // One failing loop must not stop the others; the page's error reporting still sees the failure.
        queueMicrotask(() => {
          throw error;
        });
      }
    }
    due.clear();
    if (waiting.size > 0 && rawHandle === 0) rawHandle = raw.request(onFrame);
  };

  return {
    request(callback) {
      const handle = nextHandle++;
      waiting.set(handle, callback);
      if (rawHandle === 0) rawHandle = raw.request(onFrame);
      return handle;
    },
    cancel(handle) {
      if (!waiting.delete(handle)) running.delete(handle);
      if (waiting.size === 0 && rawHandle !== 0) {
        raw.cancel(rawHandle);
        rawHandle = 0;
      }
    },
  };
}
