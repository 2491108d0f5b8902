// Small MP4 files built box by box for the clip reader's and the decoded clips' tests: the sample bytes are
// placeholders (nothing here decodes H.264), the tables say where they lie and when they show.

const u32 = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const u16 = (n: number) => [(n >>> 8) & 255, n & 255];
const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));

export function box(type: string, ...parts: (number[] | Uint8Array)[]): number[] {
  const body = parts.flatMap((p) => [...p]);
  return [...u32(body.length + 8), ...ascii(type), ...body];
}

/** A box with a 64-bit size field. */
export function largeBox(type: string, ...parts: number[][]): number[] {
  const body = parts.flat();
  return [...u32(1), ...ascii(type), ...u32(0), ...u32(body.length + 16), ...body];
}

const full = (type: string, ...parts: number[][]) => box(type, [0, 0, 0, 0], ...parts);
const table = (type: string, rows: number[][], width: (row: number[]) => number[]) =>
  full(type, u32(rows.length), ...rows.map(width));

export interface ClipSpec {
  /** Sizes of the samples, in decoding order. */
  sizes: number[];
  /** Composition offsets per sample, in time-scale units (B-frames); none for a clip without them. */
  shifts?: number[];
  /** Sync samples, 0-based; every one when missing. */
  keys?: number[];
  delta?: number;
  timescale?: number;
  width?: number;
  height?: number;
  entry?: string;
  handler?: string;
  /** Samples per chunk, in chunk order. */
  chunks?: number[];
  largeOffsets?: boolean;
  fixedSize?: boolean;
  /** Empty boxes laid into the sample table before its tables. */
  emptyInTable?: number;
}

/** The file and where its samples lie. Layout: ftyp, moov, then mdat holding the samples in order. */
export function mp4Clip(spec: ClipSpec): { bytes: Uint8Array; offsets: number[] } {
  const { sizes, delta = 512, timescale = 15360, width = 256, height = 512, entry = 'avc1', handler = 'vide' } = spec;
  const chunks = spec.chunks ?? [sizes.length];
  const avcC = box('avcC', [1, 0x64, 0x00, 0x1f, 0xff, 0xe1, 0, 4, 0x67, 0x64, 0, 0x1f, 1, 0, 4, 0x68, 0xeb, 0xe3, 0xcb]);
  const visual = [...new Array(6).fill(0), ...u16(1), ...new Array(16).fill(0), ...u16(width), ...u16(height),
    ...u32(0x480000), ...u32(0x480000), ...u32(0), ...u16(1), ...new Array(32).fill(0), ...u16(24), ...u16(0xffff)];
  const stsd = full('stsd', u32(1), box(entry, visual, avcC));
  const stts = table('stts', [[sizes.length, delta]], (r) => r.flatMap(u32));
  const ctts = spec.shifts ? [table('ctts', spec.shifts.map((s) => [1, s]), (r) => r.flatMap(u32))] : [];
  const stss = spec.keys ? [table('stss', spec.keys.map((k) => [k + 1]), (r) => r.flatMap(u32))] : [];
  const stsc = table('stsc', chunks.map((n, i) => [i + 1, n, 1]), (r) => r.flatMap(u32));
  const stsz = spec.fixedSize ? full('stsz', u32(sizes[0] ?? 0), u32(sizes.length)) : full('stsz', u32(0), u32(sizes.length), sizes.flatMap(u32));
  const ftyp = box('ftyp', ascii('isom'), u32(512), ascii('isomavc1'));

  // The chunk offsets depend on the size of moov, which holds them: built once to measure, then for real.
  const build = (chunkStarts: number[]) => {
    const co = spec.largeOffsets
      ? table('co64', chunkStarts.map((o) => [o]), (r) => [...u32(0), ...u32(r[0] ?? 0)])
      : table('stco', chunkStarts.map((o) => [o]), (r) => u32(r[0] ?? 0));
    const filler = new Array<number>(8 * (spec.emptyInTable ?? 0));
    for (let i = 0; i < filler.length; i += 8) filler.splice(i, 8, ...u32(8), ...ascii('free'));
    const stbl = box('stbl', filler, stsd, stts, ...ctts, ...stss, stsc, stsz, co);
    const mdhd = full('mdhd', u32(0), u32(0), u32(timescale), u32(sizes.length * delta), [0x55, 0xc4, 0, 0]);
    const hdlr = full('hdlr', u32(0), ascii(handler), new Array(12).fill(0), [0]);
    const mdia = box('mdia', mdhd, hdlr, box('minf', stbl));
    return box('moov', full('mvhd', new Array(96).fill(0)), box('trak', full('tkhd', new Array(80).fill(0)), mdia));
  };
  const moovSize = build(chunks.map(() => 0)).length;
  const dataStart = ftyp.length + moovSize + 8;
  const offsets: number[] = [];
  let at = dataStart;
  for (const size of sizes) {
    offsets.push(at);
    at += size;
  }
  const chunkStarts: number[] = [];
  let sample = 0;
  for (const n of chunks) {
    chunkStarts.push(offsets[sample] ?? at);
    sample += n;
  }
  const samples = sizes.flatMap((size, i) => new Array(size).fill(i & 255));
  return { bytes: Uint8Array.from([...ftyp, ...build(chunkStarts), ...box('mdat', samples)]), offsets };
}

/** A 2 s, 30 fps clip with B-frames: I P B B P B B ... as an encoder writes it, offsets making time run on. */
export function bframeClip(frames = 60): ClipSpec {
  const sizes = Array.from({ length: frames }, (_, i) => (i === 0 ? 40 : 10 + (i % 7)));
  // Decoding order I0 P3 B1 B2 P6 B4 B5 ...: each shows at its place in the picture order.
  const order: number[] = [0];
  for (let p = 3; order.length < frames; p += 3) {
    if (p < frames) order.push(p);
    for (const b of [p - 2, p - 1]) if (b < frames && order.length < frames) order.push(b);
  }
  const shifts = order.map((pictureIndex, decodeIndex) => (pictureIndex - decodeIndex + 2) * 512);
  return { sizes, shifts, keys: [0], delta: 512, timescale: 15360 };
}
