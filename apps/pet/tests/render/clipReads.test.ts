import { afterEach, describe, expect, it, vi } from 'vitest';
import { ClipReads, MAX_CLIP_FILE_BYTES, fetchAssetBytes } from '../../src/engine/render/clipReads';
import { readMp4VideoTrack } from '../../src/engine/render/mp4VideoTrack';
import { mp4Clip } from '../support/mp4Fixture';

afterEach(() => {
  vi.unstubAllGlobals();
});

// A reply whose body comes in `chunks`, noting how much of it was read and whether it was cancelled.
function streamedReply(chunks: Uint8Array[], headers: Record<string, string> = {}) {
  const seen = { pulled: 0, cancelled: false, whole: false };
  let next = 0;
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      const chunk = chunks[next++];
      if (!chunk) return controller.close();
      seen.pulled += chunk.length;
      controller.enqueue(chunk);
    },
    cancel() {
      seen.cancelled = true;
    },
  }, { highWaterMark: 0 });
  const reply = new Response(body, { headers });
  const arrayBuffer = reply.arrayBuffer.bind(reply);
  reply.arrayBuffer = () => {
    seen.whole = true;
    return arrayBuffer();
  };
  return { reply, seen };
}

describe('reading a clip file into the page', () => {
  const MiB = 1024 * 1024;
  const chunk = () => new Uint8Array(MiB);

  it('stops at the limit: a stated length over it reads nothing, an unstated one stops once past it', async () => {
    const cases: { name: string; chunks: number; headers: Record<string, string>; pulledAtMost: number }[] = [
      { name: 'stated over the limit', chunks: 20, headers: { 'content-length': String(20 * MiB) }, pulledAtMost: 1 * MiB },
      { name: 'not stated, over the limit', chunks: 20, headers: {}, pulledAtMost: 17 * MiB },
    ];
    for (const c of cases) {
      const { reply, seen } = streamedReply(Array.from({ length: c.chunks }, chunk), c.headers);
      vi.stubGlobal('fetch', async () => reply);
      expect(await fetchAssetBytes('cpfile://localhost/big.mp4', MAX_CLIP_FILE_BYTES), c.name).toBeNull();
      expect(seen.pulled, c.name).toBeLessThanOrEqual(c.pulledAtMost);
      expect(seen.whole, c.name).toBe(false);
    }
  });

  it('reads a file within the limit whole, in one piece, and refuses a reply that is not ok', async () => {
    const parts = [Uint8Array.from([1, 2]), Uint8Array.from([3]), Uint8Array.from([4, 5, 6])];
    const { reply } = streamedReply(parts, { 'content-length': '6' });
    vi.stubGlobal('fetch', async () => reply);
    expect([...((await fetchAssetBytes('cpfile://localhost/a.mp4', 6)) ?? [])]).toEqual([1, 2, 3, 4, 5, 6]);
    vi.stubGlobal('fetch', async () => new Response('gone', { status: 404 }));
    await expect(fetchAssetBytes('cpfile://localhost/a.mp4', 6)).rejects.toThrow(/unreadable: 404/);
  });
});

describe('the clips read for the decoder', () => {
  const clip = mp4Clip({ sizes: [30, 11, 12] }).bytes;

  it('keeps clips up to a number of bytes, dropping the least recently used first', async () => {
    const reads: string[] = [];
    const cache = new ClipReads({
      readBytes: async (asset) => {
        reads.push(asset);
        const padded = new Uint8Array(clip.length + 1000);
        padded.set(clip);
        return padded;
      },
      supports: async () => true,
      maxCacheBytes: 2.5 * (clip.length + 1000),
    });
    for (const asset of ['a', 'b', 'a', 'c', 'a', 'b']) await cache.read(asset);
    // "b" was the oldest when "c" came; "c" went when "b" came back.
    expect(reads).toEqual(['a', 'b', 'c', 'b']);
    expect(cache.keptBytes).toBe(2 * (clip.length + 1000));
  });

  it('says which clips go to a video element, which the page refuses, and tries a failed read again', async () => {
    let fail = true;
    const cache = new ClipReads({
      readBytes: async (asset) => {
        if (asset === 'broken-read' && fail) throw new Error('unreadable');
        if (asset === 'huge') return null;
        if (asset === 'not-mp4') return Uint8Array.from([1, 2, 3]);
        if (asset === 'other-codec') return mp4Clip({ sizes: [30, 11], entry: 'hvc1' }).bytes;
        return clip;
      },
      supports: async () => true,
    });
    expect(await cache.read('huge')).toEqual({ kind: 'damaged', reason: `the clip file is larger than ${MAX_CLIP_FILE_BYTES} bytes` });
    expect(await cache.read('not-mp4')).toMatchObject({ kind: 'damaged' });
    expect(await cache.read('other-codec')).toEqual({ kind: 'element' });
    const good = await cache.read('good');
    expect(good.kind === 'decode' && good.track).toEqual(readMp4VideoTrack(clip));
    await expect(cache.read('broken-read')).rejects.toThrow('unreadable');
    fail = false;
    expect(await cache.read('broken-read')).toHaveProperty('kind', 'decode');
    const unsupported = new ClipReads({ readBytes: async () => clip, supports: async () => false });
    expect(await unsupported.read('x')).toEqual({ kind: 'element' });
  });
});
