import { deleteSecret, readSecret, TOKEN_ACCOUNT, writeSecret } from './credentials';
import { hostCall } from './hostCall';
import { loadKeyValueStore, type KeyValueStore } from './hostStore';
import type { AnyManifest, SpriteListItem } from './manifests';
import { removeAssetCaches } from './cacheFolders';

export const AUTH_FILE = 'auth.json';

export const AUTH_KEYS = {
  token: 'velbri_token',
  user: 'velbri_user',
  selectedPet: 'velbri_selected_pet',
  selectedSprite: 'velbri_selected_sprite',
  cachedSprites: 'velbri_cached_sprites',
  cachedManifestPrefix: 'velbri_cached_sprite_manifest:',
  desktopActiveSprite: 'velbri_desktop_active_sprite',
  lastSyncAt: 'velbri_last_sync_at',
} as const;

export const NO_ACCESS_TOKEN = 'sign-in reply has no access token';

// One opening per page, kept whether it succeeded or failed.
let opening: Promise<KeyValueStore> | null = null;

export function openAuthStore(): Promise<KeyValueStore> {
  opening ??= (async () => {
    const path = await hostCall<string>('combine_config_path', { config_name: AUTH_FILE });
    return loadKeyValueStore(path, {});
  })();
  return opening;
}

// Tests start each case with a fresh page.
export function forgetAuthStore(): void {
  opening = null;
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

// The token lives in the credential store; one left in auth.json is moved there and dropped from the file.
export async function getToken(): Promise<string | null> {
  const store = await openAuthStore();
  const stored = await readSecret(TOKEN_ACCOUNT);
  const inFile = await store.get<unknown>(AUTH_KEYS.token);
  if (inFile === null) return stored;
  const moved = nonEmptyText(inFile);
  if (!stored && moved) await writeSecret(TOKEN_ACCOUNT, moved);
  await store.delete(AUTH_KEYS.token);
  await store.save();
  return stored ?? moved;
}

export async function getUser(): Promise<unknown> {
  const store = await openAuthStore();
  return store.get(AUTH_KEYS.user);
}

// Without a reachable credential store the sign-in fails: the token is never written to the file instead.
export async function saveAuth(token: string, user?: unknown): Promise<void> {
  const store = await openAuthStore();
  if (!nonEmptyText(token)) throw new Error(NO_ACCESS_TOKEN);
  await writeSecret(TOKEN_ACCOUNT, token);
  if (user !== undefined && user !== null) await store.set(AUTH_KEYS.user, user);
  await store.delete(AUTH_KEYS.token);
  await store.save();
}

export async function saveSignIn(token: string, user: unknown): Promise<void> {
  await saveAuth(token, user);
  await touchLastSync();
}

export async function signOut(): Promise<void> {
  const store = await openAuthStore();
  await deleteSecret(TOKEN_ACCOUNT);
  for (const key of [AUTH_KEYS.token, AUTH_KEYS.user, AUTH_KEYS.selectedPet, AUTH_KEYS.selectedSprite, AUTH_KEYS.cachedSprites,
    AUTH_KEYS.desktopActiveSprite, AUTH_KEYS.lastSyncAt])
    await store.delete(key);
  try {
    for (const key of await store.keys()) if (key.startsWith(AUTH_KEYS.cachedManifestPrefix)) await store.delete(key);
  } catch {
    // a manifest copy left behind is harmless: the next sign-in overwrites it
  }
  await store.save();
  await removeAssetCaches();
}

export async function getSelectedPetId(): Promise<string | null> {
  const store = await openAuthStore();
  return nonEmptyText(await store.get(AUTH_KEYS.selectedPet));
}

export async function getSelectedSpriteId(): Promise<string | null> {
  const store = await openAuthStore();
  return nonEmptyText(await store.get(AUTH_KEYS.selectedSprite));
}

export async function setSelectedSpriteId(id: string): Promise<void> {
  const store = await openAuthStore();
  await store.set(AUTH_KEYS.selectedSprite, id);
  await store.delete(AUTH_KEYS.selectedPet);
  await store.save();
}

function nowText(): string {
  return new Date().toISOString();
}

export async function cacheSpriteList(sprites: SpriteListItem[]): Promise<void> {
  const store = await openAuthStore();
  await store.set(AUTH_KEYS.cachedSprites, sprites);
  await store.set(AUTH_KEYS.lastSyncAt, nowText());
  await store.save();
}

export async function getCachedSpriteList(): Promise<SpriteListItem[]> {
  const store = await openAuthStore();
  const list = await store.get<unknown>(AUTH_KEYS.cachedSprites);
  return Array.isArray(list) ? (list as SpriteListItem[]) : [];
}

export async function cacheSpriteManifest(id: string, manifest: AnyManifest): Promise<void> {
  const store = await openAuthStore();
  await store.set(AUTH_KEYS.cachedManifestPrefix + id, manifest);
  await store.set(AUTH_KEYS.lastSyncAt, nowText());
  await store.save();
}

// The service's active sprite, kept apart from the user's own choice so that an offline start can show it again.
export async function cacheDesktopActiveSprite(id: string, manifest: AnyManifest): Promise<void> {
  const store = await openAuthStore();
  await store.set(AUTH_KEYS.cachedManifestPrefix + id, manifest);
  await store.set(AUTH_KEYS.desktopActiveSprite, id);
  await store.set(AUTH_KEYS.lastSyncAt, nowText());
  await store.save();
}

// The service answered that it names no active sprite.
export async function forgetDesktopActiveSprite(): Promise<void> {
  const store = await openAuthStore();
  if (await store.delete(AUTH_KEYS.desktopActiveSprite)) await store.save();
}

export async function getDesktopActiveSpriteId(): Promise<string | null> {
  const store = await openAuthStore();
  return nonEmptyText(await store.get(AUTH_KEYS.desktopActiveSprite));
}

export async function getCachedSpriteManifest(id: string): Promise<AnyManifest | null> {
  const store = await openAuthStore();
  return store.get<AnyManifest>(AUTH_KEYS.cachedManifestPrefix + id);
}

export async function getLastSyncAt(): Promise<string | null> {
  const store = await openAuthStore();
  return nonEmptyText(await store.get(AUTH_KEYS.lastSyncAt));
}

export async function touchLastSync(): Promise<void> {
  const store = await openAuthStore();
  await store.set(AUTH_KEYS.lastSyncAt, nowText());
  await store.save();
}
