// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { API_BASE } from '../../src/engine/apiClient';
import { getCachedSpriteManifest, getSelectedSpriteId } from '../../src/engine/authStore';
import { isSpriteUsable, isVideoSpriteManifest, type SpriteListItem } from '../../src/engine/manifests';
import { listSprites, loadSpriteManifest, resolveActiveSprite } from '../../src/engine/sprites';
import { installFetch, json, text, type SentRequest } from './fakeFetch';
import { startFakeHost, type FakeHost } from '../support/fakeHost';

let host: FakeHost;
beforeEach(() => {
  host = startFakeHost();
  host.secrets.set('access-token', 'tok-1');
});
afterEach(() => {
  vi.unstubAllGlobals();
  host.dispose();
});

const video = (clip: string) => ({
  version: 2,
  assetType: 'video_sprite',
  defaultAction: 'idle',
  actions: { idle: { alpha: `https://cdn.example/${clip}.webm`, poster: `https://cdn.example/${clip}.png`, durationMs: 3000 } },
});
const pet = { glb: 'https://cdn.example/cat.glb', animations: { walk: { url: 'https://cdn.example/walk.glb' }, sit: null } };

// A service answering from a path table; an unknown path is a 404.
function service(table: Record<string, () => Response>): SentRequest[] {
  return installFetch((request) => {
    const path = request.url.slice(API_BASE.length);
    const reply = table[path];
    return reply ? reply() : json({ message: 'no such path' }, 404, 'Not Found');
  });
}
const offline = () => installFetch(() => Promise.reject(new TypeError('Load failed')));

describe('records', () => {
  it.each([
    [{ id: 'a', isUnlocked: true, status: 'done' }, true],
    [{ id: 'a', isUnlocked: true, status: 'generating' }, false],
    [{ id: 'a', status: 'done' }, false],
    [{ id: 'a', isUnlocked: false, status: 'done' }, false],
  ])('isSpriteUsable(%j) is %j', (item, usable) => {
    expect(isSpriteUsable(item as SpriteListItem)).toBe(usable);
  });

  it.each([
    [{ version: 2, assetType: 'video_sprite' }, true],
    [{ version: '2', assetType: 'video_sprite' }, false],
    [{ version: 2, assetType: 'glb' }, false],
    [null, false],
  ])('isVideoSpriteManifest(%j) is %j', (manifest, expected) => {
    expect(isVideoSpriteManifest(manifest)).toBe(expected);
  });
});

describe('listSprites', () => {
  const list = [{ id: 's1', name: 'Mochi', isUnlocked: true, status: 'done', plan: 'premium', extra: { kept: true } }];

  it('fetches, stores and returns the list', async () => {
    service({ '/sprite': () => json(list) });
    expect(await listSprites()).toEqual({ sprites: list, offline: false });
    expect(host.readAuthFile().velbri_cached_sprites).toEqual(list);
  });

  it('gives an empty list marked unauthenticated on a 401', async () => {
    service({ '/sprite': () => json({ message: 'expired' }, 401, 'Unauthorized') });
    expect(await listSprites()).toEqual({ sprites: [], offline: false, unauthenticated: true, error: 'expired' });
  });

  it('gives an empty offline list with nothing stored', async () => {
    offline();
    expect(await listSprites()).toEqual({ sprites: [], offline: true, error: 'Load failed' });
  });

  it.each([
    ['a 500', () => json({}, 500, 'Internal Server Error'), 'Internal Server Error'],
    ['a body that is not JSON', () => text('<html>'), 'JSON'],
    ['an entry without an id', () => json([{ name: 'x' }]), 'has no id'],
    ['a list that is not an array', () => json({ sprites: [] }), 'not an array'],
  ])('keeps the stored list after %s', async (_name, reply, message) => {
    service({ '/sprite': () => json(list) });
    await listSprites();
    service({ '/sprite': reply });
    const result = await listSprites();
    expect(result.sprites).toEqual(list);
    expect(result.offline).toBe(true);
    expect(result.error).toContain(message);
    expect(host.readAuthFile().velbri_cached_sprites).toEqual(list);
  });
});

describe('loadSpriteManifest', () => {
  it.each([
    ['offline', () => Promise.reject(new TypeError('Load failed'))],
    ['a 401', () => json({}, 401, 'Unauthorized')],
    ['a manifest holding absurd values', () => json({ ...video('b'), scale: -1 })],
    ['a manifest with an action that is not an object', () => json({ ...video('b'), actions: { idle: 'x' } })],
  ])('falls back to the stored copy when %s, and stores nothing broken', async (_name, reply) => {
    service({ '/sprite/s1/manifest': () => json(video('a')) });
    await loadSpriteManifest('s1');
    installFetch(reply as () => Response);
    expect(await loadSpriteManifest('s1')).toEqual({ manifest: video('a'), offline: true });
    expect(await getCachedSpriteManifest('s1')).toEqual(video('a'));
  });

  it('rejects with the error when there is no stored copy', async () => {
    service({});
    await expect(loadSpriteManifest('s1')).rejects.toMatchObject({ name: 'ApiError', status: 404 });
  });
});

describe('resolveActiveSprite', () => {
  it('is null without a stored token, before any request', async () => {
    host.secrets.clear();
    const sent = service({});
    expect(await resolveActiveSprite()).toBeNull();
    expect(sent).toHaveLength(0);
  });

  it('prefers the selected sprite to a stored pet id', async () => {
    host.writeAuthFile({ velbri_selected_sprite: 's1', velbri_selected_pet: 'pet-1' });
    service({ '/sprite/s1/manifest': () => json(video('a')), '/pet/pet-1/manifest': () => json(pet) });
    expect(await resolveActiveSprite()).toEqual({ id: 's1', manifest: video('a'), kind: 'sprite', offline: false });
  });

  it('stores the service\'s active sprite without selecting it; an offline start shows it from the stored copy, writing nothing', async () => {
    service({ '/sprite/desktop/active': () => json({ id: 'act', manifest: video('act') }) });
    expect(await resolveActiveSprite()).toEqual({ id: 'act', manifest: video('act'), kind: 'sprite' });
    expect(await getCachedSpriteManifest('act')).toEqual(video('act'));
    expect(await getSelectedSpriteId()).toBeNull();
    const stored = host.readAuthFile();
    for (const reply of [() => Promise.reject(new TypeError('Load failed')), () => json({}, 401, 'Unauthorized'), () => json({}, 500, 'Internal Server Error')]) {
      installFetch(reply as () => Response);
      expect(await resolveActiveSprite()).toEqual({ id: 'act', manifest: video('act'), kind: 'sprite', offline: true });
      expect(host.readAuthFile()).toEqual(stored);
    }
    expect(await getSelectedSpriteId()).toBeNull();
  });

  it('forgets the stored active sprite when the service names none, and skips one whose copy is gone', async () => {
    service({ '/sprite/desktop/active': () => json({ id: 'act', manifest: video('act') }) });
    await resolveActiveSprite();
    service({ '/sprite/desktop/active': () => json(null) });
    expect(await resolveActiveSprite()).toBeNull();
    offline();
    expect(await resolveActiveSprite()).toBeNull();
  });

  it('shows no stored active sprite whose stored copy is missing', async () => {
    host.writeAuthFile({ velbri_desktop_active_sprite: 'gone' });
    offline();
    expect(await resolveActiveSprite()).toBeNull();
  });

  it.each([
    ['a JSON null', () => json(null)],
    ['an active sprite with a broken manifest', () => json({ id: 'act', manifest: { version: 2, assetType: 'video_sprite', actions: [] } })],
    ['a 500', () => json({}, 500, 'Internal Server Error')],
  ])('moves on to the pet id after %s', async (_name, reply) => {
    host.writeAuthFile({ velbri_selected_pet: 'pet-1' });
    service({ '/sprite/desktop/active': reply, '/pet/pet-1/manifest': () => json(pet) });
    expect(await resolveActiveSprite()).toEqual({ id: 'pet-1', manifest: pet, kind: 'pet' });
    expect(await getCachedSpriteManifest('act')).toBeNull();
  });

  it('is null when nothing is selected and the service names no sprite', async () => {
    service({ '/sprite/desktop/active': () => json(null) });
    expect(await resolveActiveSprite()).toBeNull();
  });
});
