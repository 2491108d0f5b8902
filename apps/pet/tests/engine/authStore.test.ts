// @vitest-environment node
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../src/engine/apiClient';
import {
  cacheDesktopActiveSprite,
  cacheSpriteList,
  cacheSpriteManifest,
  getCachedSpriteList,
  getCachedSpriteManifest,
  getLastSyncAt,
  getSelectedPetId,
  getSelectedSpriteId,
  getToken,
  getUser,
  saveAuth,
  saveSignIn,
  setSelectedSpriteId,
  signOut,
} from '../../src/engine/authStore';
import { CREDENTIAL_STORE_UNREACHABLE } from '../../src/engine/credentials';
import type { SpriteManifest } from '../../src/engine/manifests';
import { signInWithPassword } from '../../src/engine/signIn';
import { installFetch, json } from './fakeFetch';
import { startFakeHost, type FakeHost } from '../support/fakeHost';

let host: FakeHost;
beforeEach(() => {
  host = startFakeHost();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  host.dispose();
});

const manifest: SpriteManifest = { version: 2, assetType: 'video_sprite', actions: { idle: { alpha: 'https://c.example/i.webm' } } };

describe('a fresh file and an empty credential store', () => {
  it('read as empty values', async () => {
    expect(await getToken()).toBeNull();
    expect(await getUser()).toBeNull();
    expect(await getSelectedSpriteId()).toBeNull();
    expect(await getSelectedPetId()).toBeNull();
    expect(await getCachedSpriteManifest('any')).toBeNull();
    expect(await getLastSyncAt()).toBeNull();
    expect(await getCachedSpriteList()).toEqual([]);
  });
});

describe('token storage', () => {
  it('keeps the token in the credential store and never in auth.json', async () => {
    await saveAuth('tok-A', { email: 'a@b.example' });
    expect(host.secrets.get('access-token')).toBe('tok-A');
    expect(await getToken()).toBe('tok-A');
    expect(readFileSync(host.authFile, 'utf8')).not.toContain('tok-A');
    expect(host.readAuthFile()).toEqual({ velbri_user: { email: 'a@b.example' } });
  });

  it('keeps a user stored earlier when saved without one', async () => {
    await saveAuth('tok-A', { email: 'first@b.example' });
    await saveAuth('tok-B');
    await saveAuth('tok-C', null);
    expect(await getUser()).toEqual({ email: 'first@b.example' });
    expect(await getToken()).toBe('tok-C');
  });

  it('moves a token found in auth.json into the credential store', async () => {
    host.writeAuthFile({ velbri_token: 'old-tok', velbri_selected_sprite: 's1' });
    expect(await getToken()).toBe('old-tok');
    expect(host.secrets.get('access-token')).toBe('old-tok');
    expect(host.readAuthFile()).toEqual({ velbri_selected_sprite: 's1' });
    expect(await getToken()).toBe('old-tok');
  });

  it('fails the sign-in with a clear message and writes no token when the credential store is unreachable', async () => {
    host.credentialsDown = true;
    const error = await saveAuth('tok-secret', { email: 'a@b.example' }).catch((e: Error) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toContain(CREDENTIAL_STORE_UNREACHABLE);
    expect((error as Error).message).not.toContain('tok-secret');
    expect(existsSync(host.authFile) ? readFileSync(host.authFile, 'utf8') : '').not.toContain('tok-secret');
    await expect(getToken()).rejects.toThrow(CREDENTIAL_STORE_UNREACHABLE);
  });

  it('rejects an empty token', async () => {
    await expect(saveAuth('')).rejects.toThrow('sign-in reply has no access token');
    expect(host.secrets.size).toBe(0);
  });
});

describe('stored choices and copies', () => {
  it('drops a stored pet id when a sprite is chosen', async () => {
    host.writeAuthFile({ velbri_selected_pet: 'pet-1' });
    await setSelectedSpriteId('s1');
    expect(await getSelectedPetId()).toBeNull();
    expect(host.readAuthFile()).toEqual({ velbri_selected_sprite: 's1' });
  });

  it('stamps the sync time with every stored list and manifest', async () => {
    await cacheSpriteList([{ id: 's1' }]);
    expect(await getLastSyncAt()).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    await cacheSpriteManifest('a/b', manifest);
    expect(host.readAuthFile()['velbri_cached_sprite_manifest:a/b']).toEqual(manifest);
  });
});

describe('signOut', () => {
  it('removes every velbri_ key, the token and both cache folders', async () => {
    await saveSignIn('tok-A', { email: 'a@b.example' });
    await setSelectedSpriteId('s1');
    await cacheSpriteList([{ id: 's1' }, { id: 's2' }, { id: 's3' }]);
    for (const id of ['s1', 's2', 's3']) await cacheSpriteManifest(id, manifest);
    await cacheDesktopActiveSprite('s4', manifest);
    for (const folder of ['sprite-cache', 'glb-cache']) {
      mkdirSync(join(host.appData, folder));
      writeFileSync(join(host.appData, folder, 'x.webm'), 'x');
    }
    await signOut();
    expect(host.secrets.size).toBe(0);
    expect(Object.keys(host.readAuthFile()).filter((k) => k.startsWith('velbri_'))).toEqual([]);
    expect(existsSync(join(host.appData, 'sprite-cache'))).toBe(false);
    expect(existsSync(join(host.appData, 'glb-cache'))).toBe(false);
  });

  it('succeeds without cache folders', async () => {
    await saveAuth('tok-A');
    await expect(signOut()).resolves.toBeUndefined();
  });
});

describe('signInWithPassword', () => {
  it('stores the token and the user and stamps the sync time', async () => {
    installFetch(() => json({ accessToken: 'tok-P', user: { email: 'a@b.example' } }));
    const reply = await signInWithPassword('a@b.example', 'pw');
    expect(reply.accessToken).toBe('tok-P');
    expect(host.secrets.get('access-token')).toBe('tok-P');
    expect(await getUser()).toEqual({ email: 'a@b.example' });
    expect(await getLastSyncAt()).not.toBeNull();
  });

  it.each([
    ['a reply without an access token', () => json({ user: { email: 'a@b.example' } }), 'sign-in reply has no access token', 200],
    ['a reply with an empty access token', () => json({ accessToken: '', user: {} }), 'sign-in reply has no access token', 200],
    ['a refused password', () => json({ message: 'wrong password' }, 401, 'Unauthorized'), 'wrong password', 401],
  ])('fails on %s and stores nothing', async (_name, reply, message, status) => {
    host.writeAuthFile({ velbri_selected_sprite: 's1' });
    const before = readFileSync(host.authFile, 'utf8');
    installFetch(reply);
    const error = await signInWithPassword('a@b.example', 'pw').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ message, status });
    expect(host.secrets.size).toBe(0);
    expect(readFileSync(host.authFile, 'utf8')).toBe(before);
  });
});

describe('secrets', () => {
  it('logs nothing of the token or the password, on success or failure', async () => {
    const lines: string[] = [];
    for (const level of ['log', 'info', 'warn', 'error', 'debug'] as const)
      vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void lines.push(args.map(String).join(' ')));
    installFetch(() => json({ accessToken: 'tok-SECRET-1', user: { email: 'a@b.example' } }));
    await signInWithPassword('a@b.example', 'pw-SECRET-2');
    await getToken();
    host.credentialsDown = true;
    const failed = await saveAuth('tok-SECRET-3').catch((e: Error) => e.message);
    expect(lines).toEqual([]);
    expect(failed).not.toContain('tok-SECRET-3');
    expect(readFileSync(host.authFile, 'utf8')).not.toMatch(/SECRET/);
  });
});
