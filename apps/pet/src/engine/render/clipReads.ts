// Stacked clips read for the page's own decoder: the file's bytes and its video track, kept for swapping back to
// them. Reading never holds the page's thread for long (the track is read in slices), a file too large for a
// sprite's clip is never read whole into the page, and the clips kept are bounded by their bytes.
// A clip the MP4 reader refuses is either well formed in a way the decoder here does not take (another codec,
// fragments), which a video element may still play, or damaged, which never reaches the media player: this web
// view's player can hang the page on it.
import { joinBytes } from '../fileBytes';
import { Mp4Error, readMp4VideoTrackInSlices, type Mp4VideoTrack } from './mp4VideoTrack';

/** How a stacked clip plays: decoded by the page, in a video element, or not at all. */
export type ClipRead =
  | { readonly kind: 'decode'; readonly track: Mp4VideoTrack; readonly bytes: Uint8Array }
  | { readonly kind: 'element' }
  | { readonly kind: 'damaged'; readonly reason: string };

// The reader's refusals of a well-formed file: a codec other than H.264, or fragments, whose samples the movie box
// does not list.
const OTHER_FORMS = [/^mp4: codec ".*" is not H\.264$/, /^mp4: the track has no samples$/];

/** The reader's refusal says the file is damaged (cut short, sizes that lie), not just of another form. */
export function refusedAsDamaged(error: unknown): boolean {
  return !(error instanceof Mp4Error && OTHER_FORMS.some((form) => form.test(error.message)));
}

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
        entry.bytes = read.kind === 'decode' ? read.bytes.length : 0;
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
    if (bytes === null) return { kind: 'damaged', reason: `the clip file is larger than ${this.maxFileBytes} bytes` };
    let track: Mp4VideoTrack;
    try {
      track = await this.readTrack(bytes);
    } catch (error) {
      if (refusedAsDamaged(error)) return { kind: 'damaged', reason: error instanceof Error ? error.message : String(error) };
      return { kind: 'element' };
    }
    return (await this.deps.supports(track)) ? { kind: 'decode', track, bytes } : { kind: 'element' };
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
