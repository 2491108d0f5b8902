// blob: URLs for media elements, made from cached files when a clip is attached: this web view's media player
// cannot read the local-file scheme. A few recent URLs stay for quick swaps back; one still attached is never revoked.
import { assetBlobUrl } from '../assetCache';

export const MEDIA_URL_CAPACITY = 6;

interface Entry {
  assetUrl: string;
  blobUrl: Promise<string>;
  settled: string | null;
  refs: number;
  lastUse: number;
}

export interface MediaUrlOptions {
  capacity?: number;
  makeBlobUrl?: (assetUrl: string) => Promise<string>;
  revoke?: (blobUrl: string) => void;
}

export class MediaUrlProvider {
  private readonly entries = new Map<string, Entry>();
  private readonly capacity: number;
  private readonly makeBlobUrl: (assetUrl: string) => Promise<string>;
  private readonly revoke: (blobUrl: string) => void;
  private useCounter = 0;
  private disposed = false;

  constructor(options: MediaUrlOptions = {}) {
    this.capacity = Math.max(1, options.capacity ?? MEDIA_URL_CAPACITY);
    this.makeBlobUrl = options.makeBlobUrl ?? assetBlobUrl;
    this.revoke = options.revoke ?? ((url) => URL.revokeObjectURL(url));
  }

  /** A blob: URL of the asset, held until `release` with the same asset URL. */
  async acquire(assetUrl: string): Promise<string> {
    if (this.disposed) throw new Error('media URLs disposed');
    let entry = this.entries.get(assetUrl);
    if (!entry) {
      const made: Entry = { assetUrl, blobUrl: Promise.resolve(''), settled: null, refs: 0, lastUse: 0 };
      made.blobUrl = this.makeBlobUrl(assetUrl).then(
        (url) => {
          // Made after dispose, or evicted while it was made: nobody can hold it any more.
          if (this.disposed || this.entries.get(assetUrl) !== made) this.revoke(url);
          else made.settled = url;
          return url;
        },
        (error: unknown) => {
          if (this.entries.get(assetUrl) === made) this.entries.delete(assetUrl);
          throw error;
        },
      );
      this.entries.set(assetUrl, made);
      entry = made;
    }
    entry.refs += 1;
    entry.lastUse = ++this.useCounter;
    try {
      const url = await entry.blobUrl;
      if (this.disposed) throw new Error('media URLs disposed');
      return url;
    } catch (error) {
      entry.refs = Math.max(0, entry.refs - 1);
      throw error;
    } finally {
      this.evict();
    }
  }

  /** The holder no longer shows the asset; its URL may be revoked once it is among the least recently used. */
  release(assetUrl: string): void {
    const entry = this.entries.get(assetUrl);
    if (!entry) return;
    entry.refs = Math.max(0, entry.refs - 1);
    this.evict();
  }

  /** How many blob: URLs exist now (made and not revoked). */
  get liveCount(): number {
    let n = 0;
    for (const entry of this.entries.values()) if (entry.settled !== null) n += 1;
    return n;
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    for (const entry of this.entries.values()) if (entry.settled !== null) this.revoke(entry.settled);
    this.entries.clear();
  }

  private evict(): void {
    if (this.entries.size <= this.capacity) return;
    const idle = [...this.entries.values()].filter((e) => e.refs === 0 && e.settled !== null).sort((a, b) => a.lastUse - b.lastUse);
    for (const entry of idle) {
      if (this.entries.size <= this.capacity) break;
      this.entries.delete(entry.assetUrl);
      this.revoke(entry.settled as string);
    }
  }
}
