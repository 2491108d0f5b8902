// Reads the video track of an MP4 clip (ISO base media file) into what a WebCodecs decoder takes: the codec, its
// configuration record and every sample's place and time. Only the boxes that table holds are read; the media
// bytes themselves are never looked into. A file that is cut short, lies about its sizes or holds no H.264 track is
// refused with a reason, never read beyond its end.
// The work is linear in the file's tables and bounded: each box list is read once, and a file with more boxes or
// samples than a sprite's clip ever has is refused. The reader runs in steps, so a page can read in slices between
// its frames (`readMp4VideoTrackInSlices`).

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
/** Boxes read in one file, at every level: a clip has a few dozen. */
export const MAX_BOXES = 4096;
/** Units of work (boxes, table entries) between two chances to pause. */
const STEP_WORK = 2048;

interface Box {
  readonly type: string;
  /** First byte after the header. */
  readonly start: number;
  readonly end: number;
}

/** The reader's steps: each `yield` is a point where the reading may pause. */
type Steps<T> = Generator<void, T, void>;

class Reader {
  private readonly view: DataView;
  private boxCount = 0;
  private work = 0;
  // Each box's children, read once.
  private readonly lists = new Map<number, readonly Box[]>();

  constructor(readonly bytes: Uint8Array) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }

  /** Counts work done; true when it is time to offer a pause. */
  did(units: number): boolean {
    this.work += units;
    if (this.work < STEP_WORK) return false;
    this.work = 0;
    return true;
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
    const b = this.bytes;
    return String.fromCharCode(b[at] ?? 0, b[at + 1] ?? 0, b[at + 2] ?? 0, b[at + 3] ?? 0);
  }

  /** The boxes laid one after another in [start, end), up to and including the first of type `until`. */
  *boxes(start: number, end: number, until?: string): Steps<Box[]> {
    const out: Box[] = [];
    let at = start;
    while (at + 8 <= end) {
      if (++this.boxCount > MAX_BOXES) throw new Mp4Error('the file holds too many boxes');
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
      if (type === until) break;
      at += size;
      if (this.did(1)) yield;
    }
    return out;
  }

  /** A box's children (those of a container box start right after its header), read once. */
  *children(parent: Box): Steps<readonly Box[]> {
    const known = this.lists.get(parent.start);
    if (known) return known;
    const list = yield* this.boxes(parent.start, parent.end);
    this.lists.set(parent.start, list);
    return list;
  }

  *child(parent: Box, type: string): Steps<Box> {
    const found = (yield* this.children(parent)).find((b) => b.type === type);
    if (!found) throw new Mp4Error(`no "${type}" in "${parent.type}"`);
    return found;
  }

  *optionalChild(parent: Box, type: string): Steps<Box | undefined> {
    return (yield* this.children(parent)).find((b) => b.type === type);
  }

  /** A full box's entries: a count at `start + 4`, then `count` entries of `width` bytes. */
  *entries<T>(box: Box, width: number, read: (at: number) => T, skip = 0): Steps<T[]> {
    const count = this.u32(box.start + 4 + skip, box.end);
    const first = box.start + 8 + skip;
    if (count > MAX_SAMPLES || first + count * width > box.end) throw new Mp4Error(`"${box.type}" holds more entries than fit`);
    const out: T[] = new Array<T>(count);
    for (let i = 0; i < count; i++) {
      out[i] = read(first + i * width);
      if (this.did(1)) yield;
    }
    return out;
  }
}

const hex2 = (n: number) => n.toString(16).padStart(2, '0');

// A visual sample entry's own fields take 78 bytes before its child boxes.
const VISUAL_ENTRY_FIELDS = 78;

interface SampleEntry {
  codec: string;
  description: Uint8Array;
  width: number;
  height: number;
}

function* readSampleEntry(r: Reader, stsd: Box): Steps<SampleEntry> {
  const entries = yield* r.boxes(stsd.start + 8, stsd.end);
  const entry = entries[0];
  if (!entry) throw new Mp4Error('no sample description');
  if (entry.type !== 'avc1' && entry.type !== 'avc3') throw new Mp4Error(`codec "${entry.type}" is not H.264`);
  const width = r.u16(entry.start + 24, entry.end);
  const height = r.u16(entry.start + 26, entry.end);
  const config = (yield* r.boxes(entry.start + VISUAL_ENTRY_FIELDS, entry.end, 'avcC')).find((b) => b.type === 'avcC');
  if (!config || config.end - config.start < 7) throw new Mp4Error('no H.264 configuration');
  const description = r.bytes.slice(config.start, config.end);
  const profile = [1, 2, 3].map((i) => hex2(r.u8(config.start + i, config.end))).join('');
  const codec = `${entry.type}.${profile}`;
  if (width === 0 || height === 0) throw new Mp4Error('the picture has no size');
  return { codec, description, width, height };
}

function* isVideoTrack(r: Reader, trak: Box): Steps<boolean> {
  const mdia = yield* r.optionalChild(trak, 'mdia');
  const hdlr = mdia && (yield* r.optionalChild(mdia, 'hdlr'));
  return !!hdlr && r.fourcc(hdlr.start + 8, hdlr.end) === 'vide';
}

/** The reading as steps: run it through, or a slice at a time. */
export function* mp4VideoTrackSteps(bytes: Uint8Array): Steps<Mp4VideoTrack> {
  const r = new Reader(bytes);
  // The top level is read only up to the movie box: what follows is media data.
  const moov = (yield* r.boxes(0, bytes.length, 'moov')).find((b) => b.type === 'moov');
  if (!moov) throw new Mp4Error('no "moov" box');
  let trak: Box | undefined;
  for (const b of yield* r.children(moov)) {
    if (b.type === 'trak' && (yield* isVideoTrack(r, b))) {
      trak = b;
      break;
    }
  }
  if (!trak) throw new Mp4Error('no video track');
  const mdia = yield* r.child(trak, 'mdia');
  const mdhd = yield* r.child(mdia, 'mdhd');
  const timescale = r.u32(mdhd.start + (r.u8(mdhd.start, mdhd.end) === 1 ? 20 : 12), mdhd.end);
  if (timescale === 0) throw new Mp4Error('the track has no time scale');
  const stbl = yield* r.child(yield* r.child(mdia, 'minf'), 'stbl');
  return yield* readSampleTable(r, stbl, timescale);
}

/** The first video track of the file, or an Mp4Error saying why there is none to decode. */
export function readMp4VideoTrack(bytes: Uint8Array): Mp4VideoTrack {
  const steps = mp4VideoTrackSteps(bytes);
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

export interface SliceOptions {
  /** Longest run of reading between two pauses, in ms. */
  sliceMs?: number;
  now?: () => number;
  /** Gives the page back its thread for a moment; a timer of 0 ms by default. */
  pause?: () => Promise<void>;
}

export const READ_SLICE_MS = 4;

/** As `readMp4VideoTrack`, reading at most `sliceMs` at a time and pausing between, so the page keeps drawing. */
export async function readMp4VideoTrackInSlices(bytes: Uint8Array, options: SliceOptions = {}): Promise<Mp4VideoTrack> {
  const sliceMs = options.sliceMs ?? READ_SLICE_MS;
  const now = options.now ?? (() => performance.now());
  const pause = options.pause ?? (() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
  const steps = mp4VideoTrackSteps(bytes);
  for (;;) {
    const until = now() + sliceMs;
    for (;;) {
      const step = steps.next();
      if (step.done) return step.value;
      if (now() >= until) break;
    }
    await pause();
  }
}

/** Repeats each run's value `n` times, up to `count` values. */
function* expand(r: Reader, runs: readonly { n: number; value: number }[], count: number): Steps<number[]> {
  const out: number[] = [];
  for (const { n, value } of runs) {
    for (let k = 0; k < n && out.length < count; k++) {
      out.push(value);
      if (r.did(1)) yield;
    }
    if (out.length >= count) break;
  }
  return out;
}

function* readSampleTable(r: Reader, stbl: Box, timescale: number): Steps<Mp4VideoTrack> {
  const entry = yield* readSampleEntry(r, yield* r.child(stbl, 'stsd'));

  const stsz = yield* r.child(stbl, 'stsz');
  const fixedSize = r.u32(stsz.start + 4, stsz.end);
  const listed = r.u32(stsz.start + 8, stsz.end);
  if (listed === 0) throw new Mp4Error('the track has no samples');
  if (listed > MAX_SAMPLES) throw new Mp4Error('the track has too many samples');
  const sizes = fixedSize !== 0 ? new Array<number>(listed).fill(fixedSize) : yield* r.entries(stsz, 4, (at) => r.u32(at, stsz.end), 4);
  const count = sizes.length;

  const stco = yield* r.optionalChild(stbl, 'stco');
  const co64 = stco ? undefined : yield* r.optionalChild(stbl, 'co64');
  const chunkOffsets = stco
    ? yield* r.entries(stco, 4, (at) => r.u32(at, stco.end))
    : co64 ? yield* r.entries(co64, 8, (at) => r.u64(at, co64.end)) : null;
  if (!chunkOffsets) throw new Mp4Error('no chunk offsets');
  const stsc = yield* r.child(stbl, 'stsc');
  const runs = yield* r.entries(stsc, 12, (at) => ({ firstChunk: r.u32(at, stsc.end) - 1, perChunk: r.u32(at + 4, stsc.end) }));

  // Samples lie in chunks, one after another; a run of the chunk table says how many each chunk from its first on holds.
  const offsets: number[] = [];
  let run = 0;
  for (let chunk = 0; chunk < chunkOffsets.length && offsets.length < count; chunk++) {
    while ((runs[run + 1]?.firstChunk ?? Infinity) <= chunk) run += 1;
    const current = runs[run];
    const perChunk = current && current.firstChunk <= chunk ? current.perChunk : 0;
    let at = chunkOffsets[chunk] ?? 0;
    for (let k = 0; k < perChunk && offsets.length < count; k++) {
      const size = sizes[offsets.length] ?? 0;
      if (size === 0 || at + size > r.bytes.length) throw new Mp4Error('a sample lies outside the file');
      offsets.push(at);
      at += size;
      if (r.did(1)) yield;
    }
    if (r.did(1)) yield;
  }
  if (offsets.length < count) throw new Mp4Error('the chunks hold fewer samples than the table');

  const stts = yield* r.child(stbl, 'stts');
  const timeRuns = yield* r.entries(stts, 8, (at) => ({ n: r.u32(at, stts.end), value: r.u32(at + 4, stts.end) }));
  const deltas = yield* expand(r, timeRuns, count);
  if (deltas.length < count) throw new Mp4Error('the time table is shorter than the samples');
  const ctts = yield* r.optionalChild(stbl, 'ctts');
  // Offsets are read signed in both versions: writers store negative ones in version 0 too.
  const shifts = ctts
    ? yield* expand(r, yield* r.entries(ctts, 8, (at) => ({ n: r.u32(at, ctts.end), value: r.i32(at + 4, ctts.end) })), count)
    : [];
  const stss = yield* r.optionalChild(stbl, 'stss');
  const sync = stss ? new Set(yield* r.entries(stss, 4, (at) => r.u32(at, stss.end) - 1)) : null;
  if (sync && !sync.has(0)) throw new Mp4Error('the first sample is not a sync sample');

  const times: number[] = new Array<number>(count);
  let decodeTime = 0;
  let origin = Infinity;
  for (let i = 0; i < count; i++) {
    const t = decodeTime + (shifts[i] ?? 0);
    times[i] = t;
    if (t < origin) origin = t;
    decodeTime += deltas[i] ?? 0;
    if (r.did(1)) yield;
  }
  const us = (t: number) => Math.round((t * 1e6) / timescale);
  const samples: Mp4Sample[] = new Array<Mp4Sample>(count);
  for (let i = 0; i < count; i++) {
    samples[i] = {
      offset: offsets[i] ?? 0, size: sizes[i] ?? 0, key: sync ? sync.has(i) : true,
      timeUs: us((times[i] ?? 0) - origin), durationUs: us(deltas[i] ?? 0),
    };
    if (r.did(1)) yield;
  }
  const durationUs = us(decodeTime);
  if (durationUs <= 0) throw new Mp4Error('the track lasts no time');
  return { ...entry, samples, durationUs };
}
