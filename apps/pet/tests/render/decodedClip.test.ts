import { describe, expect, it } from 'vitest';
import {
  DECODE_AHEAD, DECODER_STALL_MS, DecodedClip, FORGIVE_AFTER_FRAMES, MAX_DECODER_RESTARTS, QUEUE_AHEAD,
} from '../../src/engine/render/decodedClip';
import { readMp4VideoTrack } from '../../src/engine/render/mp4VideoTrack';
import { bframeClip, mp4Clip } from '../support/mp4Fixture';
import { fakeDecoders } from '../support/fakeDecoders';
import { manualTimers } from '../support/manualTimers';

const FRAME_MS = 1000 / 30;

function makeClip(frames = 60, decoderKind: Parameters<typeof fakeDecoders>[0] = {}) {
  const { bytes } = mp4Clip(bframeClip(frames));
  const track = readMp4VideoTrack(bytes);
  const timers = manualTimers();
  const decoders = fakeDecoders(decoderKind);
  const clip = new DecodedClip(track, bytes, { timers, now: timers.now, decoders });
  const shown: number[] = [];
  clip.onFrame = (frame) => shown.push(Math.round(frame.timestamp / 1000 / FRAME_MS));
  // Steps the clock a frame at a time, the decoder answering between steps as the web view would.
  const playFor = (ms: number) => {
    for (let t = 0; t < ms; t += FRAME_MS / 4) {
      decoders.deliverAll();
      timers.run(FRAME_MS / 4);
    }
  };
  // Started, its first frame decoded, and playing.
  const startPlaying = async () => {
    const started = clip.start(5000);
    decoders.deliverAll();
    expect(await started).toBe('playing');
    clip.play();
  };
  return { clip, track, timers, decoders, shown, playFor, startPlaying };
}

describe('a clip decoded by the page', () => {
  it('starts once a first frame is decoded, then shows each frame at its time, in order, and loops', async () => {
    const { clip, decoders, shown, playFor } = makeClip(60);
    const started = clip.start(5000);
    decoders.deliverAll();
    expect(await started).toBe('playing');
    clip.play();
    playFor(3000);
    // 3 s of a 2 s clip at 30 frames a second: every frame in presentation order, then the clip again.
    expect(shown.length).toBeGreaterThanOrEqual(88);
    expect(shown.length).toBeLessThanOrEqual(92);
    expect(shown.slice(0, 62)).toEqual([...Array.from({ length: 60 }, (_, i) => i), 60, 61]);
    // Each pass is later than the last: the second one starts at frame 60.
    expect(decoders.opened).toHaveLength(1);
    expect(decoders.opened[0]?.chunks.filter((c) => c.type === 'key').map((c) => c.timestamp)).toEqual([0, 2_000_000]);
    // Only a few frames are ever held: decoded ahead, plus the one on show.
    expect(decoders.openFrames()).toBeLessThanOrEqual(DECODE_AHEAD + 1);
    clip.close();
    expect(decoders.openFrames()).toBe(0);
    expect(decoders.opened[0]?.closedByClip).toBe(true);
  });

  it('on a slow page shows the latest due frame and drops the ones it missed', async () => {
    const { decoders, timers, shown, startPlaying } = makeClip(60);
    await startPlaying();
    expect(shown).toEqual([0]);
    // The page's thread was busy for 100 ms: frames 1 and 2 are late, 3 is due.
    decoders.deliverAll();
    timers.busy(100);
    expect(shown).toEqual([0, 3]);
    expect(decoders.frames.filter((f) => Math.round(f.timestamp / 1000 / FRAME_MS) <= 2).every((f) => f.closed)).toBe(true);
  });

  it('on a slow decoder slows down instead of skipping: the clock goes on from the next frame out', async () => {
    const { decoders, timers, shown, startPlaying } = makeClip(60);
    await startPlaying();
    // Shows the first frame and what was decoded ahead, then waits a second for the decoder.
    timers.run(1000);
    const before = shown.length;
    expect(before).toBeLessThanOrEqual(DECODE_AHEAD + 1);
    decoders.deliverAll();
    expect(shown.length).toBe(before + 1);
    expect(shown.at(-1)).toBe(before);
  });

  it('tells a clip that cannot be decoded from one that is slow to start', async () => {
    const broken = makeClip();
    const failing = broken.clip.start(5000);
    broken.decoders.opened[0]?.fail();
    expect(await failing).toBe('error');
    expect(await broken.clip.firstFrame()).toBe(false);

    for (const refusal of ['refuseConfigure', 'refuseOpen'] as const) {
      const refused = makeClip();
      refused.decoders[refusal] = true;
      expect(await refused.clip.start(5000), refusal).toBe('error');
    }

    const slow = makeClip();
    const waiting = slow.clip.start(5000);
    slow.timers.run(5000);
    expect(await waiting).toBe('timeout');
    const first = slow.clip.firstFrame();
    slow.decoders.deliverAll();
    expect(await first).toBe(true);
  });

  it('opens a decoder that stops giving frames again from the clip start, and gives up after a few tries', async () => {
    const { clip, decoders, timers, shown, playFor, startPlaying } = makeClip(60);
    const failures: unknown[] = [];
    clip.onFailure = (error) => failures.push(error);
    await startPlaying();
    playFor(500);
    const stuck = decoders.opened[0]!;
    stuck.stuck = true;
    timers.run(DECODER_STALL_MS * 2);
    expect(stuck.closedByClip).toBe(true);
    expect(decoders.opened).toHaveLength(2);
    // The new decoder starts at a sync sample; its frames show again.
    expect(decoders.opened[1]?.chunks[0]?.type).toBe('key');
    const count = shown.length;
    playFor(500);
    expect(shown.length).toBeGreaterThan(count);
    expect(failures).toEqual([]);
    // A decoder that never answers again: the clip gives up and says so, once.
    for (let i = 0; i <= MAX_DECODER_RESTARTS + 1; i++) {
      for (const d of decoders.opened) d.stuck = true;
      timers.run(DECODER_STALL_MS * 2);
    }
    expect(decoders.opened.length).toBe(2 + MAX_DECODER_RESTARTS - 1);
    expect(failures).toHaveLength(1);
    expect(timers.pending()).toBe(0);
  });

  it('after opening a new decoder in a long clip, goes on showing from its first frame without waiting for its time', async () => {
    const { decoders, timers, shown, playFor, startPlaying } = makeClip(300);
    await startPlaying();
    playFor(500);
    decoders.opened[0]!.stuck = true;
    timers.run(DECODER_STALL_MS * 2);
    expect(decoders.opened).toHaveLength(2);
    const count = shown.length;
    playFor(4 * FRAME_MS);
    expect(shown.length).toBeGreaterThanOrEqual(count + 3);
  });

  it('lets nothing run or stay open once closed, even frames the decoder gives later', async () => {
    const { clip, decoders, timers, startPlaying } = makeClip(60);
    await startPlaying();
    clip.close();
    expect(timers.pending()).toBe(0);
    decoders.opened[0]?.deliver();
    expect(decoders.openFrames()).toBe(0);
    clip.play();
    timers.run(1000);
    expect(timers.pending()).toBe(0);
  });

  it('a clip decoded ahead but not played yet, its decoder holding pictures, is never taken for stalled', async () => {
    const { clip, decoders, timers } = makeClip(60);
    const failures: unknown[] = [];
    clip.onFailure = (error) => failures.push(error);
    const started = clip.start(5000);
    decoders.deliverAll();
    expect(await started).toBe('playing');
    expect(decoders.opened[0]?.held()).toBeGreaterThan(0);
    // Shown while the drawing context is lost: nobody plays it for a long while.
    timers.run(DECODER_STALL_MS * 10);
    expect(decoders.opened).toHaveLength(1);
    expect(failures).toEqual([]);
    clip.play();
    decoders.deliverAll();
    expect(clip.presented).toBeGreaterThan(0);
  });

  it('forgives a stall after a long stretch of frames: stalls far apart never break the clip', async () => {
    const { clip, decoders, timers, playFor, startPlaying } = makeClip(60);
    const failures: unknown[] = [];
    clip.onFailure = (error) => failures.push(error);
    await startPlaying();
    for (let stall = 1; stall <= MAX_DECODER_RESTARTS + 2; stall++) {
      playFor(200);
      for (const d of decoders.opened) d.stuck = true;
      timers.run(DECODER_STALL_MS * 2);
      expect(decoders.opened, `stall ${stall}`).toHaveLength(stall + 1);
      // Frames enough to forgive it.
      playFor(((FORGIVE_AFTER_FRAMES + 30) * 1000) / 30);
    }
    expect(failures).toEqual([]);
    clip.close();
  });

  it.each([
    { name: 'saying when it takes a chunk', tellsDequeue: true },
    { name: 'not saying when it takes a chunk', tellsDequeue: false },
  ])('starts and plays with a decoder that holds eight pictures before it gives one, $name', async ({ tellsDequeue }) => {
    const { decoders, shown, playFor, startPlaying } = makeClip(60, { reorder: 8, tellsDequeue });
    await startPlaying();
    playFor(1000);
    expect(shown.length).toBeGreaterThanOrEqual(28);
    expect(shown.slice(0, 10)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
    const decoder = decoders.opened[0]!;
    if (tellsDequeue) expect(decoder.decodeQueueSize).toBeLessThanOrEqual(QUEUE_AHEAD);
    expect(decoders.openFrames()).toBeLessThanOrEqual(DECODE_AHEAD + 1);
  });

  it('asks for low latency, and closes every frame it holds when its decoder fails', async () => {
    const { clip, decoders, playFor, startPlaying } = makeClip(60);
    const failures: unknown[] = [];
    clip.onFailure = (error) => failures.push(error);
    await startPlaying();
    expect(decoders.opened[0]?.config?.optimizeForLatency).toBe(true);
    playFor(300);
    decoders.deliverAll();
    expect(decoders.openFrames()).toBeGreaterThan(1);
    decoders.opened[0]?.fail();
    expect(failures).toHaveLength(1);
    expect(decoders.openFrames()).toBe(0);
    expect(clip.currentFrame).toBeNull();
  });
});
