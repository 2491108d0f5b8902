// Stacked clips read for the page's decoder, kept for swapping back to them. A clip the MP4 reader refuses is
// either well formed in a way the decoder here does not take (another codec, fragments), which a video element may
// still play, or damaged, which never reaches the media player: this web view's player can hang the page on it.
import type { ClipDecoders } from './decodedClip';
import { Mp4Error, readMp4VideoTrack, type Mp4VideoTrack } from './mp4VideoTrack';

/** How a stacked clip plays: decoded by the page, in a video element, or not at all. */
export type ClipRead =
  | { readonly kind: 'decode'; readonly track: Mp4VideoTrack; readonly bytes: Uint8Array }
  | { readonly kind: 'element' }
  | { readonly kind: 'damaged'; readonly reason: string };

/** Read clips kept for swapping back to them. */
export const CLIP_TRACK_CAPACITY = 6;

// The reader's refusals of a well-formed file: a codec other than H.264, or fragments, whose samples the movie box
// does not list.
const OTHER_FORMS = [/^mp4: codec ".*" is not H\.264$/, /^mp4: the track has no samples$/];

/** The reader's refusal says the file is damaged (cut short, sizes that lie), not just of another form. */
export function refusedAsDamaged(error: unknown): boolean {
  return !(error instanceof Mp4Error && OTHER_FORMS.some((form) => form.test(error.message)));
}

export async function readClip(bytes: Uint8Array, decoders: ClipDecoders): Promise<ClipRead> {
  let track: Mp4VideoTrack;
  try {
    track = readMp4VideoTrack(bytes);
  } catch (error) {
    if (refusedAsDamaged(error)) return { kind: 'damaged', reason: error instanceof Error ? error.message : String(error) };
    return { kind: 'element' };
  }
  return (await decoders.supports(track)) ? { kind: 'decode', track, bytes } : { kind: 'element' };
}

/** The clips read so far by asset URL, the most recently used last; a file that cannot be read is tried again. */
export class ClipTracks {
  private readonly reads = new Map<string, Promise<ClipRead>>();

  constructor(
    private readonly readAsset: (assetUrl: string) => Promise<Uint8Array>,
    private readonly decoders: ClipDecoders,
  ) {}

  read(asset: string): Promise<ClipRead> {
    const known = this.reads.get(asset);
    if (known) {
      this.reads.delete(asset);
      this.reads.set(asset, known);
      return known;
    }
    const job = this.readAsset(asset).then((bytes) => readClip(bytes, this.decoders));
    this.reads.set(asset, job);
    job.catch(() => {
      if (this.reads.get(asset) === job) this.reads.delete(asset);
    });
    for (const old of this.reads.keys()) {
      if (this.reads.size <= CLIP_TRACK_CAPACITY) break;
      this.reads.delete(old);
    }
    return job;
  }

  clear(): void {
    this.reads.clear();
  }
}
