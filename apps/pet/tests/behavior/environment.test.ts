import { describe, expect, it } from 'vitest';
import { createFrameFanOut } from '../../src/engine/behavior/frameFanOut';
import { createCachedWallClock } from '../../src/engine/behavior/wallClock';

function rawFrames() {
  const waiting = new Map<number, (t: number) => void>();
  let next = 1;
  return {
    waiting,
    raw: {
      request: (cb: (t: number) => void) => { waiting.set(next, cb); return next++; },
      cancel: (h: number) => { waiting.delete(h); },
    },
    fire(t: number) {
      const due = [...waiting.values()];
      waiting.clear();
      for (const cb of due) cb(t);
    },
  };
}

describe('frame fan-out', () => {
  it('serves every subscriber from one request, once per request', () => {
    const r = rawFrames();
    const frames = createFrameFanOut(r.raw);
    const seen: string[] = [];
    frames.request((t) => seen.push(`a${t}`));
    frames.request((t) => seen.push(`b${t}`));
    expect(r.waiting.size).toBe(1);
    r.fire(16);
    expect(seen).toEqual(['a16', 'b16']);
    expect(r.waiting.size).toBe(0);
  });

  it('a callback that asks again during a frame runs in the next one; cancel drops it and the request', () => {
    const r = rawFrames();
    const frames = createFrameFanOut(r.raw);
    let count = 0;
    let handle = 0;
    const loop = () => { count++; handle = frames.request(loop); };
    handle = frames.request(loop);
    const other = frames.request(() => { throw new Error('cancelled callback ran'); });
    frames.cancel(other);
    r.fire(1);
    r.fire(2);
    expect(count).toBe(2);
    expect(r.waiting.size).toBe(1);
    frames.cancel(handle);
    expect(r.waiting.size).toBe(0);
    r.fire(3);
    expect(count).toBe(2);
  });

  it('a callback may cancel another one of the same frame', () => {
    const r = rawFrames();
    const frames = createFrameFanOut(r.raw);
    const ran: string[] = [];
    let second = 0;
    frames.request(() => { ran.push('first'); frames.cancel(second); });
    second = frames.request(() => ran.push('second'));
    r.fire(1);
    expect(ran).toEqual(['first']);
  });
});

describe('cached wall clock', () => {
  it('makes a Date at most once a minute and changes at the minute boundary', () => {
    let mono = 0;
    let wall = new Date(2026, 0, 5, 21, 59, 30, 500).getTime();
    let made = 0;
    const clock = createCachedWallClock(() => mono, () => { made++; return new Date(wall + mono); });
    expect([clock.hour(), clock.minute()]).toEqual([21, 59]);
    for (let i = 0; i < 100; i++) {
      mono += 100;
      clock.hour();
    }
    expect(made).toBe(1);
    mono = 29_500;
    expect([clock.hour(), clock.minute()]).toEqual([22, 0]);
    expect(made).toBe(2);
    wall += 3_600_000; // the system clock moved: seen by the next minute at the latest
    mono += 60_000;
    expect(clock.hour()).toBe(23);
  });
});

describe('frame fan-out with a failing subscriber', () => {
  it('still runs the others and keeps serving frames', async () => {
    const r = rawFrames();
    const frames = createFrameFanOut(r.raw);
    const ran: number[] = [];
    const errors: unknown[] = [];
    const original = globalThis.queueMicrotask;
    globalThis.queueMicrotask = (cb) => original(() => { try { cb(); } catch (e) { errors.push(e); } });
    try {
      frames.request(() => { throw new Error('broken loop'); });
      frames.request((t) => { ran.push(t); frames.request((u) => ran.push(u)); });
      r.fire(1);
      r.fire(2);
      await Promise.resolve();
    } finally {
      globalThis.queueMicrotask = original;
    }
    expect(ran).toEqual([1, 2]);
    expect(errors).toHaveLength(1);
  });
});
