// Reads the video track of an MP4 clip (ISO base media file) into what a WebCodecs decoder takes: the codec, its
// configuration record and every sample's place and time. Only the boxes that table holds are read; the media
// bytes themselves are never looked into. A file that is cut short, lies about its sizes or holds no H.264 track is
// refused with a reason, never read beyond its end.

export interface Mp4Sample {
  /** Byte offset of the sample in the file. */
  readonly offset: number;
  readonly size: number;
  /** A sync sample: decoding may start here. */
  readonly key: boolean;
  /** Presentation time in microseconds, the first presented frame at 0. */
  readonly timeUs: number;
  readonly durationUs: number;
}

export interface Mp4VideoTrack {
  /** The codec text WebCodecs takes, e.g. "avc1.64001f". */
  readonly codec: string;
  /** The decoder configuration record (avcC payload). */
  readonly description: Uint8Array;
  readonly width: number;
  readonly height: number;
  /** In decoding order. */
  readonly samples: readonly Mp4Sample[];
  /** One pass of the clip: the sum of its samples' durations. */
  readonly durationUs: number;
}

export class Mp4Error extends Error {
  constructor(reason: string) {
    super(`mp4: ${reason}`);
    this.name = 'Mp4Error';
  }
}

/** A clip of a sprite lasts seconds; a table beyond this is not one. */
export const MAX_SAMPLES = 100_000;

interface Box {
  readonly type: string;
  /** First byte after the header. */
  readonly start: number;
  readonly end: number;
}

class Reader {
  private readonly view: DataView;

  constructor(readonly bytes: Uint8Array) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }

  private need(at: number, length: number, end: number): void {
    if (at < 0 || length < 0 || at + length > end || at + length > this.bytes.length) throw new Mp4Error('a box ends early');
  }

  u8(at: number, end: number): number {
    this.need(at, 1, end);
    return this.view.getUint8(at);
  }

  u16(at: number, end: number): number {
    this.need(at, 2, end);
    return this.view.getUint16(at);
  }

  u32(at: number, end: number): number {
    this.need(at, 4, end);
    return this.view.getUint32(at);
  }

  i32(at: number, end: number): number {
    this.need(at, 4, end);
    return this.view.getInt32(at);
  }

  u64(at: number, end: number): number {
    this.need(at, 8, end);
    const value = this.view.getBigUint64(at);
    if (value > BigInt(Number.MAX_SAFE_INTEGER)) throw new Mp4Error('a 64-bit value is too large');
    return Number(value);
  }

  fourcc(at: number, end: number): string {
    this.need(at, 4, end);
    return String.fromCharCode(...this.bytes.subarray(at, at + 4));
  }

  /** The boxes laid one after another in [start, end). */
  boxes(start: number, end: number): Box[] {
    const out: Box[] = [];
    let at = start;
    while (at + 8 <= end) {
      let size = this.u32(at, end);
      const type = this.fourcc(at + 4, end);
      let header = 8;
      if (size === 1) {
        size = this.u64(at + 8, end);
        header = 16;
      } else if (size === 0) {
        size = end - at;
      }
      if (size < header || at + size > end) throw new Mp4Error(`box "${type}" does not fit its parent`);
      out.push({ type, start: at + header, end: at + size });
      at += size;
    }
    return out;
  }

  /** A full box's entries: a count at `start + 4`, then `count` entries of `width` bytes. */
  entries<T>(box: Box, width: number, read: (at: number) => T, skip = 0): T[] {
    const count = this.u32(box.start + 4 + skip, box.end);
    const first = box.start + 8 + skip;
    if (count > MAX_SAMPLES || first + count * width > box.end) throw new Mp4Error(`"${box.type}" holds more entries than fit`);
    const out: T[] = [];
    for (let i = 0; i < count; i++) out.push(read(first + i * width));
    return out;
  }
}

function child(r: Reader, parent: Box, type: string): Box {
  const found = r.boxes(parent.start, parent.end).find((b) => b.type === type);
  if (!found) throw new Mp4Error(`no "${type}" in "${parent.type}"`);
  return found;
}

function optionalChild(r: Reader, parent: Box, type: string): Box | undefined {
  return r.boxes(parent.start, parent.end).find((b) => b.type === type);
}

const hex2 = (n: number) => n.toString(16).padStart(2, '0');

// A visual sample entry's own fields take 78 bytes before its child boxes.
const VISUAL_ENTRY_FIELDS = 78;

function readSampleEntry(r: Reader, stsd: Box): { codec: string; description: Uint8Array; width: number; height: number } {
  const entries = r.boxes(stsd.start + 8, stsd.end);
  const entry = entries[0];
  if (!entry) throw new Mp4Error('no sample description');
  if (entry.type !== 'avc1' && entry.type !== 'avc3') throw new Mp4Error(`codec "${entry.type}" is not H.264`);
  const width = r.u16(entry.start + 24, entry.end);
  const height = r.u16(entry.start + 26, entry.end);
  const config = r.boxes(entry.start + VISUAL_ENTRY_FIELDS, entry.end).find((b) => b.type === 'avcC');
  if (!config || config.end - config.start < 7) throw new Mp4Error('no H.264 configuration');
  const description = r.bytes.slice(config.start, config.end);
  const profile = [1, 2, 3].map((i) => hex2(r.u8(config.start + i, config.end))).join('');
  const codec = `${entry.type}.${profile}`;
  if (width === 0 || height === 0) throw new Mp4Error('the picture has no size');
  return { codec, description, width, height };
}

function isVideoTrack(r: Reader, trak: Box): boolean {
  const mdia = optionalChild(r, trak, 'mdia');
  const hdlr = mdia && optionalChild(r, mdia, 'hdlr');
  return !!hdlr && r.fourcc(hdlr.start + 8, hdlr.end) === 'vide';
}

/** The first video track of the file, or an Mp4Error saying why there is none to decode. */
export function readMp4VideoTrack(bytes: Uint8Array): Mp4VideoTrack {
  const r = new Reader(bytes);
  const top = r.boxes(0, bytes.length);
  const moov = top.find((b) => b.type === 'moov');
  if (!moov) throw new Mp4Error('no "moov" box');
  const trak = r.boxes(moov.start, moov.end).find((b) => b.type === 'trak' && isVideoTrack(r, b));
  if (!trak) throw new Mp4Error('no video track');
  const mdia = child(r, trak, 'mdia');
  const mdhd = child(r, mdia, 'mdhd');
  const timescale = r.u32(mdhd.start + (r.u8(mdhd.start, mdhd.end) === 1 ? 20 : 12), mdhd.end);
  if (timescale === 0) throw new Mp4Error('the track has no time scale');
  const stbl = child(r, child(r, mdia, 'minf'), 'stbl');
  return readSampleTable(r, stbl, timescale);
}

/** Repeats each run's value `n` times, up to `count` values. */
function expand(runs: readonly { n: number; value: number }[], count: number): number[] {
  const out: number[] = [];
  for (const { n, value } of runs) {
    for (let k = 0; k < n && out.length < count; k++) out.push(value);
  }
  return out;
}

function readSampleTable(r: Reader, stbl: Box, timescale: number): Mp4VideoTrack {
  const entry = readSampleEntry(r, child(r, stbl, 'stsd'));

  const stsz = child(r, stbl, 'stsz');
  const fixedSize = r.u32(stsz.start + 4, stsz.end);
  const listed = r.u32(stsz.start + 8, stsz.end);
  if (listed === 0) throw new Mp4Error('the track has no samples');
  if (listed > MAX_SAMPLES) throw new Mp4Error('the track has too many samples');
  const sizes = fixedSize !== 0 ? new Array<number>(listed).fill(fixedSize) : r.entries(stsz, 4, (at) => r.u32(at, stsz.end), 4);
  const count = sizes.length;

  const stco = optionalChild(r, stbl, 'stco');
  const co64 = stco ? undefined : optionalChild(r, stbl, 'co64');
  const chunkOffsets = stco
    ? r.entries(stco, 4, (at) => r.u32(at, stco.end))
    : co64 ? r.entries(co64, 8, (at) => r.u64(at, co64.end)) : null;
  if (!chunkOffsets) throw new Mp4Error('no chunk offsets');
  const stsc = child(r, stbl, 'stsc');
  const runs = r.entries(stsc, 12, (at) => ({ firstChunk: r.u32(at, stsc.end) - 1, perChunk: r.u32(at + 4, stsc.end) }));

  // Samples lie in chunks, one after another; a run of the chunk table says how many each chunk from its first on holds.
  const offsets: number[] = [];
  let run = 0;
  chunkOffsets.forEach((chunkStart, chunk) => {
    while ((runs[run + 1]?.firstChunk ?? Infinity) <= chunk) run += 1;
    const current = runs[run];
    const perChunk = current && current.firstChunk <= chunk ? current.perChunk : 0;
    let at = chunkStart;
    for (let k = 0; k < perChunk && offsets.length < count; k++) {
      const size = sizes[offsets.length] ?? 0;
      if (size === 0 || at + size > r.bytes.length) throw new Mp4Error('a sample lies outside the file');
      offsets.push(at);
      at += size;
    }
  });
  if (offsets.length < count) throw new Mp4Error('the chunks hold fewer samples than the table');

  const stts = child(r, stbl, 'stts');
  const deltas = expand(r.entries(stts, 8, (at) => ({ n: r.u32(at, stts.end), value: r.u32(at + 4, stts.end) })), count);
  if (deltas.length < count) throw new Mp4Error('the time table is shorter than the samples');
  const ctts = optionalChild(r, stbl, 'ctts');
  // Offsets are read signed in both versions: writers store negative ones in version 0 too.
  const shifts = ctts ? expand(r.entries(ctts, 8, (at) => ({ n: r.u32(at, ctts.end), value: r.i32(at + 4, ctts.end) })), count) : [];
  const stss = optionalChild(r, stbl, 'stss');
  const sync = stss ? new Set(r.entries(stss, 4, (at) => r.u32(at, stss.end) - 1)) : null;
  if (sync && !sync.has(0)) throw new Mp4Error('the first sample is not a sync sample');

  const times: number[] = [];
  let decodeTime = 0;
  deltas.forEach((delta, i) => {
    times.push(decodeTime + (shifts[i] ?? 0));
    decodeTime += delta;
  });
  const origin = times.reduce((a, b) => Math.min(a, b), Infinity);
  const us = (t: number) => Math.round((t * 1e6) / timescale);
  const samples = sizes.map((size, i): Mp4Sample => ({
    offset: offsets[i] ?? 0, size, key: sync ? sync.has(i) : true,
    timeUs: us((times[i] ?? 0) - origin), durationUs: us(deltas[i] ?? 0),
  }));
  const durationUs = us(decodeTime);
  if (durationUs <= 0) throw new Mp4Error('the track lasts no time');
  return { ...entry, samples, durationUs };
}
