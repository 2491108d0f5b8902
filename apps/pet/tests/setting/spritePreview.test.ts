import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stackedAlphaForUserAgent as stackedAlphaFor } from '../../src/engine/render/alphaMode';
import type { SpriteManifest } from '../../src/engine/manifests';
import { loadSpritePreview, previewAction } from '../../src/pages/setting/spritePreview';
import { runPreviewPass, type SpritesView } from '../../src/pages/setting/spriteLoad';
import { filesIn, startFakeHost, type FakeHost } from '../support/fakeHost';
import { installFetch, text } from '../engine/fakeFetch';

const manifest = (actions: SpriteManifest['actions'], defaultAction?: string): SpriteManifest =>
  ({ version: 2, assetType: 'video_sprite', defaultAction, actions }) as SpriteManifest;

const media = (name: string) => `https://media.test/${name}`;

let host: FakeHost;
beforeEach(() => {
  host = startFakeHost();
  installFetch(() => text('bytes'));
});
afterEach(() => {
  host.dispose();
  vi.unstubAllGlobals();
});

describe('previews', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', true],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', true],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', false],
    ['Mozilla/5.0 (Windows NT 10.0) like Linux', false],
    ['', false],
  ])('the user agent %j uses stacked clips: %s', (ua, stacked) => expect(stackedAlphaFor(ua)).toBe(stacked));

  it.each([
    [manifest({ idle: { alpha: media('i.webm') }, wave: { alpha: media('w.webm') } }, 'wave'), 'wave'],
    [manifest({ idle: { poster: media('i.png') }, wave: { alpha: media('w.webm') } }, 'idle'), 'wave'],
    [manifest({ idle: { alpha: '' }, wave: { alpha: media('w.webm') } }, 'idle'), 'idle'],
    [manifest({ idle: { poster: media('i.png') } }, 'idle'), 'idle'],
  ])('picks the preview action of %j: %s', (m, action) => expect(previewAction(m)).toBe(action));

  it('caches the poster in stacked mode and the clip otherwise, under the overlay names', async () => {
    const m = manifest({ idle: { alpha: media('ns/idle.webm'), poster: media('ns/idle.png') } }, 'idle');
    const still = await loadSpritePreview(m, true);
    expect(still.video).toBeUndefined();
    expect(still.poster).toMatch(/_idle_poster\.png$/);
    const moving = await loadSpritePreview(m, false);
    expect(moving.video).toMatch(/_idle\.webm$/);
    expect(filesIn(host, 'sprite-cache')).toEqual(['https___media_test_ns_idle_webm_idle.webm', 'https___media_test_ns_idle_webm_idle_poster.png']);
  });

  it('a newer load drops the results of an older preview pass and stops it', async () => {
    const sprites = ['a', 'b', 'c'].map((id) => ({ id, isUnlocked: true, status: 'done' }));
    const view: SpritesView = { sprites, activeId: null, secondId: null, error: '', offline: true, unauthenticated: false, refusedToken: null, cachedIds: new Set() };
    for (const { id } of sprites)
      host.writeAuthFile({ ...host.readAuthFile(), [`velbri_cached_sprite_manifest:${id}`]: manifest({ idle: { poster: media(`${id}.png`) } }, 'idle') });
    let generation = 1;
    const shown: string[] = [];
    const pass = runPreviewPass(view, {
      current: () => generation === 1,
      cached: () => undefined,
      preview: (id) => {
        shown.push(id);
        generation = 2;
      },
    });
    await pass;
    expect(shown).toEqual(['a']);
  });

  it('gives a 3D pet\'s card the list\'s image from the cache, and the same file offline', async () => {
    const pet = { id: 'bloop', isUnlocked: true, status: 'done', previewUrl: media('pets/bloop/preview.png') };
    host.writeAuthFile({ 'velbri_cached_sprite_manifest:bloop': { glb: media('pets/bloop/base.glb'), animations: {} } });
    const pass = async (offline: boolean) => {
      const shown: Record<string, string | undefined> = {};
      const view: SpritesView = { sprites: [pet], activeId: null, secondId: null, error: '', offline, unauthenticated: false, refusedToken: null, cachedIds: new Set() };
      await runPreviewPass(view, { current: () => true, cached: () => undefined, preview: (id, p) => void (shown[id] = p.poster) });
      return shown.bloop;
    };
    const online = await pass(false);
    expect(online).toMatch(/^cpfile:.*bloop_list_preview\.png$/);
    installFetch(() => Promise.reject(new TypeError('Load failed')));
    expect(await pass(true)).toBe(online);
    expect(filesIn(host, 'sprite-cache')).toEqual(['bloop_list_preview.png']);
  });
});
