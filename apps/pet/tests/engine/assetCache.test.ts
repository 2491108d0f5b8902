// @vitest-environment node
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, DOWNLOAD_TIMEOUT_MS } from '../../src/engine/apiClient';
import {
  cacheAsset,
  cacheGlb,
  cacheVoices,
  cachedFileUrl,
  glbCacheNamespace,
  sanitizeCacheKey,
  setDownloadSizeLimit,
  DEFAULT_DOWNLOAD_MAX_BYTES,
  SIGNED_OUT_WHILE_CACHING,
  spriteCacheNamespace,
  urlExtension,
} from '../../src/engine/assetCache';
import { signOut } from '../../src/engine/authStore';
import type { PetManifest, SpriteManifest } from '../../src/engine/manifests';
import { bytes, installFetch, stall, streamed } from './fakeFetch';
import { filesIn, startFakeHost, type FakeHost } from '../support/fakeHost';

let host: FakeHost;
beforeEach(() => {
  host = startFakeHost();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  setDownloadSizeLimit(DEFAULT_DOWNLOAD_MAX_BYTES);
  host.dispose();
});

function sprite(actions: SpriteManifest['actions']): SpriteManifest {
  return { version: 2, assetType: 'video_sprite', actions };
}

describe('cache naming', () => {
  it.each([
    ['idle_walk-2', 'idle_walk-2'],
    ['../../etc/passwd', '______etc_passwd'],
    ['a.b/c\\d', 'a_b_c_d'],
    ['space and ü', 'space_and__'],
    ['', ''],
  ])('sanitizeCacheKey(%j) is %j', (key, expected) => {
    expect(sanitizeCacheKey(key)).toBe(expected);
  });

  const tail = 'x'.repeat(60);
  it.each([
    ['the first alpha URL', sprite({ idle: { alpha: 'https://cdn.example/a/idle.webm', poster: 'https://cdn.example/p.png' } }), 'https___cdn_example_a_idle_webm'],
    ['a poster when the first action has no alpha', sprite({ idle: { poster: 'https://cdn.example/idle.png' }, walk: { alpha: 'https://cdn.example/walk.webm' } }), 'https___cdn_example_idle_png'],
    ['"sprite" without alpha and poster URLs', sprite({ idle: { alphaMp4: 'https://cdn.example/idle.mp4' } }), 'sprite'],
    ['"sprite" without actions', { version: 2, assetType: 'video_sprite' } as unknown as SpriteManifest, 'sprite'],
    ['the last 48 characters', sprite({ idle: { alpha: `https://one.example/${tail}` } }), tail.slice(-48)],
  ])('spriteCacheNamespace takes %s', (_name, manifest, expected) => {
    expect(spriteCacheNamespace(manifest)).toBe(expected);
  });

  it('gives a manifest and its stored copy, with the actions in byte order, one namespace', () => {
    const reply = sprite({ walk: { alpha: 'https://cdn.example/walk.webm' }, alert: { alpha: 'https://cdn.example/alert.webm' } });
    const stored = sprite({ alert: { alpha: 'https://cdn.example/alert.webm' }, walk: { alpha: 'https://cdn.example/walk.webm' } });
    expect(spriteCacheNamespace(reply)).toBe(spriteCacheNamespace(stored));
    expect(spriteCacheNamespace(reply)).toBe('https___cdn_example_alert_webm');
  });

  it('gives two sprites whose first clips share their last 48 letters one namespace', () => {
    const a = sprite({ idle: { alpha: `https://a.example/${tail}` } });
    const b = sprite({ idle: { alpha: `https://b.example/${tail}` } });
    expect(spriteCacheNamespace(a)).toBe(spriteCacheNamespace(b));
  });

  it('names glb caches after the model URL', () => {
    const pet: PetManifest = { glb: 'https://cdn.example/pets/cat.glb?v=2' };
    expect(glbCacheNamespace(pet)).toBe('https___cdn_example_pets_cat_glb_v_2');
  });

  it.each([
    ['https://x.example/v/hello.MP3?sig=1', 'MP3'],
    ['https://x.example/a.tar.gz', 'gz'],
    ['https://x.example/voice', 'mp3'],
    ['https://x.example/voice.abcdef', 'mp3'],
    ['https://x.example/voice?file=a.wav', 'mp3'],
    ['https://x.example/clip.webm#t=1', 'webm'],
  ])('urlExtension(%j) is %j', (url, expected) => {
    expect(urlExtension(url, 'mp3')).toBe(expected);
  });

  it('hands out local-file URLs with the whole absolute path as one segment', async () => {
    const url = await cachedFileUrl('sprite-cache/ns_idle_poster.png');
    const path = `${host.appData}/sprite-cache/ns_idle_poster.png`;
    expect(url).toBe(`cpfile://localhost/${encodeURIComponent(path)}`);
    expect(url).not.toContain('/sprite-cache/');
  });
});

describe('cacheAsset', () => {
  const clip = 'https://cdn.example/a/idle.webm';

  it('downloads once, writes the file under its fixed name and serves a hit offline', async () => {
    installFetch((_r, signal) => streamed([bytes(3000, 1), bytes(2000, 2)], 'end', signal, { 'content-length': '5000' }));
    const url = await cacheAsset(clip, 'ns_idle', 'webm');
    const file = join(host.appData, 'sprite-cache', 'ns_idle.webm');
    expect(url).toBe(await cachedFileUrl('sprite-cache/ns_idle.webm'));
    expect(readFileSync(file).length).toBe(5000);

    const offline = installFetch(() => Promise.reject(new TypeError('Load failed')));
    await expect(cacheAsset(clip, 'ns_idle', 'webm')).resolves.toBe(url);
    expect(offline).toHaveLength(0);
  });

  it('keeps a key holding "/" or "." inside its folder', async () => {
    installFetch((_r, signal) => streamed([bytes(10)], 'end', signal));
    await cacheAsset(clip, '../x.y', 'p/ng');
    expect(filesIn(host, 'sprite-cache')).toEqual(['___x_y.p_ng']);
  });

  it('writes 3D models to the glb cache', async () => {
    installFetch((_r, signal) => streamed([bytes(10)], 'end', signal));
    await cacheGlb('https://cdn.example/cat.glb', 'ns_base');
    expect(filesIn(host, 'glb-cache')).toEqual(['ns_base.glb']);
  });

  const failures: Array<[string, (signal: AbortSignal | undefined) => Response | Promise<Response>, RegExp]> = [
    ['a reply of 200 with an empty body', (signal) => streamed([], 'end', signal), /asset download returned empty body/],
    ['a failure status', (signal) => streamed([bytes(10)], 'end', signal, {}, 503), /asset download failed: 503/],
    ['a connection cut in the middle', (signal) => streamed([bytes(400)], 'error', signal, { 'content-length': '900' }), /network connection was lost/],
    ['a reply shorter than announced', (signal) => streamed([bytes(400)], 'end', signal, { 'content-length': '900' }), /cut short/],
    ['an announced size over the limit', (signal) => streamed([bytes(10)], 'end', signal, { 'content-length': '999999' }), /size limit/],
    ['a body growing over the limit', (signal) => streamed([bytes(600), bytes(600)], 'end', signal), /size limit/],
  ];
  it.each(failures)('leaves nothing behind after %s', async (_name, reply, message) => {
    setDownloadSizeLimit(1000);
    installFetch((_r, signal) => reply(signal));
    await expect(cacheAsset(clip, 'ns_idle', 'webm')).rejects.toThrow(message);
    expect(filesIn(host, 'sprite-cache')).toEqual([]);
  });

  it('reports a failure status as an ApiError with that status', async () => {
    installFetch((_r, signal) => streamed([bytes(1)], 'end', signal, {}, 404));
    const error = await cacheAsset(clip, 'ns_idle', 'webm').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect((error as ApiError).status).toBe(404);
  });

  it('fails a download whose body falls silent for the download time-out, and writes nothing', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    installFetch((_r, signal) => streamed([bytes(100)], 'stall', signal, { 'content-length': '5000' }));
    const call = cacheAsset(clip, 'ns_idle', 'webm');
    const outcome = call.then(() => 'resolved', (e: Error) => e.name);
    await vi.advanceTimersByTimeAsync(DOWNLOAD_TIMEOUT_MS - 1);
    expect(await Promise.race([outcome, Promise.resolve('pending')])).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe('TimeoutError');
    expect(filesIn(host, 'sprite-cache')).toEqual([]);
  });

  it('fails a download whose reply does not begin within the download time-out', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    installFetch((_r, signal) => stall(signal));
    const call = cacheAsset(clip, 'ns_idle', 'webm').catch((e: Error) => e.name);
    await vi.advanceTimersByTimeAsync(DOWNLOAD_TIMEOUT_MS);
    expect(await call).toBe('TimeoutError');
    expect(existsSync(join(host.appData, 'sprite-cache', 'ns_idle.webm'))).toBe(false);
  });

  it('downloads one file once when two callers ask at the same time', async () => {
    const sent = installFetch((_r, signal) => streamed([bytes(10)], 'end', signal));
    const [a, b] = await Promise.all([cacheAsset(clip, 'k', 'webm'), cacheAsset(clip, 'k', 'webm')]);
    expect(a).toBe(b);
    expect(sent).toHaveLength(1);
  });

  it('sends no token or other headers with a download', async () => {
    host.secrets.set('access-token', 'tok-secret');
    const sent = installFetch((_r, signal) => streamed([bytes(10)], 'end', signal));
    await cacheAsset(clip, 'k', 'webm');
    expect(sent[0]!.headers).toEqual({});
  });
});

describe('a sign-out while caching', () => {
  const clip = 'https://cdn.example/a/idle.webm';

  it('keeps no file of a download that ends after it, and starts none after it', async () => {
    host.secrets.set('access-token', 'tok-A');
    let release = () => undefined as void;
    const held = new Promise<void>((resolve) => (release = resolve));
    installFetch(async (_r, signal) => {
      await held;
      return streamed([bytes(3000)], 'end', signal);
    });
    const late = cacheAsset(clip, 'ns_idle', 'webm').catch((e: Error) => e.message);
    await vi.waitFor(() => expect(host.commands()).toContain('plugin:fs|mkdir'));
    await signOut();
    release();
    // Its working file went with the folder, or the check after the rename removed what arrived.
    expect(await late).toMatch(/signed out while caching|No such file/);
    await expect(cacheAsset(clip, 'ns_walk', 'webm')).rejects.toThrow(SIGNED_OUT_WHILE_CACHING);
    expect(filesIn(host, 'sprite-cache')).toEqual([]);

    host.secrets.set('access-token', 'tok-B');
    installFetch((_r, signal) => streamed([bytes(10)], 'end', signal));
    await cacheAsset(clip, 'ns_walk', 'webm');
    expect(filesIn(host, 'sprite-cache')).toEqual(['ns_walk.webm']);
  });
});

describe('cacheVoices', () => {
  it('caches in order, drops empty URLs and keeps the remote URL of a failed entry', async () => {
    installFetch((request, signal) =>
      request.url.includes('broken') ? streamed([], 'end', signal) : streamed([bytes(10)], 'end', signal),
    );
    const voices = await cacheVoices(
      { greet: 'https://cdn.example/greet.ogg', night: '', water: 'https://cdn.example/broken.mp3', idle: 'https://cdn.example/idle' },
      'sp/1',
    );
    expect(Object.keys(voices)).toEqual(['greet', 'water', 'idle']);
    expect(voices.greet).toBe(await cachedFileUrl('sprite-cache/sp_1_voice_greet.ogg'));
    expect(voices.water).toBe('https://cdn.example/broken.mp3');
    expect(voices.idle).toBe(await cachedFileUrl('sprite-cache/sp_1_voice_idle.mp3'));
    expect(filesIn(host, 'sprite-cache')).toEqual(['sp_1_voice_greet.ogg', 'sp_1_voice_idle.mp3']);
  });
});
