import { describe, expect, it } from 'vitest';
import {
  MAX_BOXES, MAX_SAMPLES, mp4VideoTrackSteps, readMp4VideoTrack, readMp4VideoTrackInSlices,
} from '../../src/engine/render/mp4VideoTrack';
import { joinBytes } from '../../src/engine/fileBytes';
import { bframeClip, box, largeBox, mp4Clip } from '../support/mp4Fixture';

const FRAME_US = 33333;

describe('reading a clip for the decoder', () => {
  it('gives the codec, its configuration, and every sample in decoding order with its presentation time', () => {
    const { bytes, offsets } = mp4Clip(bframeClip(60));
    const track = readMp4VideoTrack(bytes);
    expect(track.codec).toBe('avc1.64001f');
    expect([...track.description.slice(0, 4)]).toEqual([1, 0x64, 0x00, 0x1f]);
    expect([track.width, track.height]).toEqual([256, 512]);
    expect(track.samples).toHaveLength(60);
    expect(track.samples.map((s) => s.offset)).toEqual(offsets);
    expect(track.samples.map((s) => s.key)).toEqual([true, ...new Array(59).fill(false)]);
    // Decoding order I0 P3 B1 B2: shown at frames 0, 3, 1, 2; the first shown frame is at 0.
    expect(track.samples.slice(0, 4).map((s) => Math.round(s.timeUs / FRAME_US))).toEqual([0, 3, 1, 2]);
    expect(new Set(track.samples.map((s) => Math.round(s.timeUs / FRAME_US))).size).toBe(60);
    expect(track.samples.every((s) => Math.abs(s.durationUs - FRAME_US) <= 1)).toBe(true);
    expect(track.durationUs).toBe(2_000_000);
  });

  it('reads the other ways a file may lay out its tables', () => {
    const cases = [
      { name: 'several chunks of different sizes', spec: { sizes: [30, 11, 12, 13, 14], chunks: [2, 1, 2] } },
      { name: '64-bit chunk offsets', spec: { sizes: [30, 11, 12], largeOffsets: true } },
      { name: 'one size for every sample', spec: { sizes: [20, 20, 20], fixedSize: true } },
      { name: 'avc3 entries', spec: { sizes: [30, 11], entry: 'avc3' } },
      { name: 'every sample a sync sample', spec: { sizes: [30, 11, 12] } },
    ];
    for (const c of cases) {
      const { bytes, offsets } = mp4Clip(c.spec);
      const track = readMp4VideoTrack(bytes);
      expect(track.samples.map((s) => s.offset), c.name).toEqual(offsets);
      expect(track.samples.map((s) => s.size), c.name).toEqual(c.spec.sizes);
      expect(track.samples.map((s) => s.timeUs), c.name).toEqual(c.spec.sizes.map((_, i) => Math.round((i * 512 * 1e6) / 15360)));
      expect(track.samples.every((s) => s.key), c.name).toBe(true);
    }
    expect(readMp4VideoTrack(mp4Clip({ sizes: [30], entry: 'avc3' }).bytes).codec).toBe('avc3.64001f');
  });

  it('reads boxes with a 64-bit size and a last box that runs to the end of the file', () => {
    const { bytes } = mp4Clip({ sizes: [30, 11] });
    // The same moov, behind a free box with a 64-bit size; the mdat's size field 0 means "to the end".
    const withLarge = Uint8Array.from([...largeBox('free', [1, 2, 3]), ...bytes]);
    const moved = readMp4VideoTrack(withLarge);
    expect(moved.samples).toHaveLength(2);
    const toEnd = Uint8Array.from(bytes);
    const mdatAt = bytes.length - (30 + 11) - 8;
    toEnd.set([0, 0, 0, 0], mdatAt);
    expect(readMp4VideoTrack(toEnd).samples).toHaveLength(2);
  });

  it('refuses a file it cannot decode from, saying why, and never reads past the end', () => {
    const good = mp4Clip({ sizes: [30, 11, 12] }).bytes;
    const patched = (edit: (b: Uint8Array) => void) => {
      const copy = Uint8Array.from(good);
      edit(copy);
      return copy;
    };
    const find = (b: Uint8Array, type: string) => {
      for (let i = 4; i + 4 <= b.length; i++) if (String.fromCharCode(...b.subarray(i, i + 4)) === type) return i - 4;
      throw new Error(type);
    };
    const put32 = (b: Uint8Array, at: number, n: number) => b.set([(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255], at);
    const cases: [string, Uint8Array, RegExp][] = [
      ['empty', new Uint8Array(0), /no "moov"/],
      ['no moov', Uint8Array.from(box('ftyp', [1, 2, 3, 4])), /no "moov"/],
      ['sound only', mp4Clip({ sizes: [30], handler: 'soun' }).bytes, /no video track/],
      ['not H.264', mp4Clip({ sizes: [30], entry: 'hvc1' }).bytes, /not H\.264/],
      ['cut inside moov', good.subarray(0, find(good, 'stsz') + 10), /does not fit|ends early/],
      ['cut inside the samples', good.subarray(0, good.length - 5), /does not fit|outside the file/],
      ['a sample table longer than its box', patched((b) => put32(b, find(b, 'stsz') + 16, 1000)), /more entries than fit/],
      ['too many samples', patched((b) => put32(b, find(b, 'stsz') + 16, MAX_SAMPLES + 1)), /too many samples/],
      ['no samples', patched((b) => put32(b, find(b, 'stsz') + 16, 0)), /no samples/],
      ['a chunk beyond the file', patched((b) => put32(b, find(b, 'stco') + 16, 0x7fffff00)), /outside the file/],
      ['no time scale', patched((b) => put32(b, find(b, 'mdhd') + 20, 0)), /no time scale/],
      ['a box larger than its parent', patched((b) => put32(b, find(b, 'stsd'), 0x7fffffff)), /does not fit/],
      ['first sample not a sync sample', mp4Clip({ sizes: [30, 11], keys: [1] }).bytes, /not a sync sample/],
      ['fewer times than samples', patched((b) => put32(b, find(b, 'stts') + 16, 1)), /time table is shorter/],
      ['a picture without a size', mp4Clip({ sizes: [30], width: 0 }).bytes, /no size/],
    ];
    for (const [name, bytes, reason] of cases) {
      expect(() => readMp4VideoTrack(bytes), name).toThrow(reason);
    }
  });
});

// `count` empty boxes of 8 bytes each.
function emptyBoxes(count: number): Uint8Array {
  const out = new Uint8Array(count * 8);
  for (let i = 0; i < count; i++) out.set([0, 0, 0, 8, 0x66, 0x72, 0x65, 0x65], i * 8);
  return out;
}

const joined = (...parts: Uint8Array[]) => joinBytes(parts);

/** How many times the reading offers to pause before it ends (each offer follows a fixed amount of work). */
function pauseOffers(bytes: Uint8Array): { offers: number; error: unknown } {
  const steps = mp4VideoTrackSteps(bytes);
  let offers = 0;
  try {
    while (!steps.next().done) offers += 1;
    return { offers, error: null };
  } catch (error) {
    return { offers, error };
  }
}

describe('reading bounded work', () => {
  it('refuses a file of 100 000 or 1 000 000 empty boxes before its movie box after reading a few thousand', () => {
    const clip = mp4Clip({ sizes: [30, 11] }).bytes;
    for (const count of [100_000, 1_000_000]) {
      const { offers, error } = pauseOffers(joined(emptyBoxes(count), clip));
      expect(String(error), `${count} boxes`).toMatch(/too many boxes/);
      // Work stops at the bound, not at the end of the list.
      expect(offers, `${count} boxes`).toBeLessThanOrEqual(MAX_BOXES / 1000);
    }
  });

  it('reads a box list once however often it is looked into, and a file of twice the samples takes twice the work', () => {
    const clip = (n: number) => mp4Clip({ sizes: new Array(n).fill(12), chunks: new Array(n / 4).fill(4) }).bytes;
    const small = pauseOffers(clip(4_000));
    const large = pauseOffers(clip(8_000));
    expect([small.error, large.error]).toEqual([null, null]);
    expect(large.offers).toBeGreaterThan(small.offers * 1.8);
    expect(large.offers).toBeLessThan(small.offers * 2.2 + 2);
    expect(readMp4VideoTrack(clip(8_000)).samples).toHaveLength(8_000);
    // Nine lookups in a table of 3000 boxes stay within the bound of boxes read only when the list is read once.
    expect(3000 * 9).toBeGreaterThan(MAX_BOXES);
    expect(readMp4VideoTrack(mp4Clip({ sizes: [30, 11], emptyInTable: 3000 }).bytes).samples).toHaveLength(2);
  });

  it('reads in slices of the given length with pauses between, to the same track', async () => {
    const bytes = mp4Clip({ ...bframeClip(60), sizes: new Array(60).fill(0).map((_, i) => 10 + (i % 5)) }).bytes;
    const many = mp4Clip({ sizes: new Array(6_000).fill(9) }).bytes;
    for (const file of [bytes, many]) {
      let clock = 0;
      let pauses = 0;
      const track = await readMp4VideoTrackInSlices(file, {
        sliceMs: 2,
        // Each look at the clock counts a millisecond: a slice is a couple of steps.
        now: () => clock++,
        pause: async () => {
          pauses += 1;
        },
      });
      expect(track).toEqual(readMp4VideoTrack(file));
      expect(pauses).toBeGreaterThanOrEqual(Math.floor(pauseOffers(file).offers / 2) - 1);
    }
    await expect(readMp4VideoTrackInSlices(joined(emptyBoxes(10_000), bytes), { pause: async () => undefined }))
      .rejects.toThrow(/too many boxes/);
  });
});
