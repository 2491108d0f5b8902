// Stacked clips read for the page's own decoder: the file's bytes and its video track, kept for swapping back to
// them. Reading never holds the page's thread for long (the track is read in slices), a file too large for a
// sprite's clip is never read whole into the page, and the clips kept are bounded by their bytes.
import { joinBytes } from '../fileBytes';
import { readMp4VideoTrackInSlices, type Mp4VideoTrack } from './mp4VideoTrack';

/** A stacked clip read for the page's decoder. */
export interface ClipTrack {
  readonly track: Mp4VideoTrack;
  readonly bytes: Uint8Array;
}

/** What reading a clip gave: a track to decode, a file for a video element, or a clip the page will not play. */
export type ClipRead = ClipTrack | 'element' | { readonly refused: string };

/** The largest clip file read into the page; a sprite's clip is a few MB. */
export const MAX_CLIP_FILE_BYTES = 16 * 1024 * 1024;
/** Bytes of read clips kept at most (the one playing is held by its player anyway). */
export const CLIP_CACHE_BYTES = 48 * 1024 * 1024;

/** A file's bytes, or null when it holds more than `limit` bytes (then it is not read on). */
export type ReadBytes = (assetUrl: string, limit: number) => Promise<Uint8Array | null>;

/** Reads a cached file through the page's fetch, stopping as soon as it proves larger than `limit`. */
export async function fetchAssetBytes(assetUrl: string, limit: number): Promise<Uint8Array | null> {
  const reply = await fetch(assetUrl);
  if (!reply.ok) throw new Error(`cached file unreadable: ${reply.status}`);
  const stated = Number(reply.headers.get('content-length') ?? NaN);
  if (Number.isFinite(stated) && stated > limit) {
    void reply.body?.cancel().catch(() => undefined);
    return null;
  }
  if (!reply.body) {
    const whole = new Uint8Array(await reply.arrayBuffer());
    return whole.length > limit ? null : whole;
  }
  const reader = reply.body.getReader();
  const parts: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > limit) {
      void reader.cancel().catch(() => undefined);
      return null;
    }
    parts.push(value);
  }
  return joinBytes(parts);
}

export interface ClipReadsDeps {
  readBytes: ReadBytes;
  /** The track's codec and size can be decoded here. */
  supports(track: Mp4VideoTrack): Promise<boolean>;
  /** Reads the track; in slices between the page's frames by default. */
  readTrack?: (bytes: Uint8Array) => Promise<Mp4VideoTrack>;
  maxFileBytes?: number;
  maxCacheBytes?: number;
}

interface Entry {
  readonly job: Promise<ClipRead>;
  bytes: number;
}

export class ClipReads {
  private readonly entries = new Map<string, Entry>();
  private readonly readTrack: (bytes: Uint8Array) => Promise<Mp4VideoTrack>;
  private readonly maxFileBytes: number;
  private readonly maxCacheBytes: number;

  constructor(private readonly deps: ClipReadsDeps) {
    this.readTrack = deps.readTrack ?? ((bytes) => readMp4VideoTrackInSlices(bytes));
    this.maxFileBytes = deps.maxFileBytes ?? MAX_CLIP_FILE_BYTES;
    this.maxCacheBytes = deps.maxCacheBytes ?? CLIP_CACHE_BYTES;
  }

  /** Bytes of the clips kept now. */
  get keptBytes(): number {
    let n = 0;
    for (const entry of this.entries.values()) n += entry.bytes;
    return n;
  }

  /** The clip read once; a file that cannot be fetched rejects and is tried again on the next call. */
  read(asset: string): Promise<ClipRead> {
    const known = this.entries.get(asset);
    if (known) {
      // Most recently used last, so the oldest goes first.
      this.entries.delete(asset);
      this.entries.set(asset, known);
      return known.job;
    }
    const entry: Entry = { job: this.readOnce(asset), bytes: 0 };
    this.entries.set(asset, entry);
    entry.job.then(
      (read) => {
        if (this.entries.get(asset) !== entry) return;
        entry.bytes = typeof read === 'object' && 'bytes' in read ? read.bytes.length : 0;
        this.evict(asset);
      },
      () => {
        if (this.entries.get(asset) === entry) this.entries.delete(asset);
      },
    );
    return entry.job;
  }

  clear(): void {
    this.entries.clear();
  }

  private async readOnce(asset: string): Promise<ClipRead> {
    const bytes = await this.deps.readBytes(asset, this.maxFileBytes);
    if (bytes === null) return { refused: `the clip file is larger than ${this.maxFileBytes} bytes` };
    let track: Mp4VideoTrack;
    try {
      track = await this.readTrack(bytes);
    } catch {
      // Laid out otherwise (fragments, another codec) or no clip at all: the element says which when it plays.
      return 'element';
    }
    return (await this.deps.supports(track)) ? { track, bytes } : 'element';
  }

  // The oldest clips go until the rest fit; the one just read stays even alone over the bound.
  private evict(keep: string): void {
    let total = this.keptBytes;
    for (const [asset, entry] of this.entries) {
      if (total <= this.maxCacheBytes) break;
      if (asset === keep) continue;
      this.entries.delete(asset);
      total -= entry.bytes;
    }
  }
}
