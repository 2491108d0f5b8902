import { streamDownload } from './download';
import { hostCall } from './hostCall';
import { HostFileWriter } from './hostFiles';
import { APP_DATA, GLB_CACHE_FOLDER, SPRITE_CACHE_FOLDER } from './cacheFolders';
import { readSecret, TOKEN_ACCOUNT } from './credentials';
import type { PetManifest, SpriteManifest } from './manifests';

export { GLB_CACHE_FOLDER, SPRITE_CACHE_FOLDER } from './cacheFolders';

// A file travels to the host in base64 pieces as it downloads; the host takes files up to 256 MiB,
// which real 3D models fit.
export const HOST_WRITE_MAX_BYTES = 256 * 1024 * 1024;
export const DEFAULT_DOWNLOAD_MAX_BYTES = HOST_WRITE_MAX_BYTES;

let downloadMaxBytes = DEFAULT_DOWNLOAD_MAX_BYTES;

// The size limit of one download; a bigger file is refused and nothing is written.
export function setDownloadSizeLimit(bytes: number): void {
  if (!Number.isFinite(bytes) || bytes <= 0) throw new Error('the download size limit must be a positive number');
  downloadMaxBytes = Math.min(Math.floor(bytes), HOST_WRITE_MAX_BYTES);
}

export function getDownloadSizeLimit(): number {
  return downloadMaxBytes;
}

export function sanitizeCacheKey(text: string): string {
  return text.replace(/[^A-Za-z0-9_-]/g, '_');
}

function lettersAndDigitsTail(text: string): string {
  return text.replace(/[^A-Za-z0-9]/g, '_').slice(-48);
}

// The actions are taken in byte order of their keys: the stored copy of a manifest (auth.json, written with
// its keys in byte order) then names the same folder as the service's reply, so an offline start finds its clips.
export function spriteCacheNamespace(manifest: SpriteManifest): string {
  const actions = manifest.actions ?? {};
  for (const key of Object.keys(actions).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))) {
    const action = actions[key];
    const url = action?.alpha || action?.poster;
    if (typeof url === 'string' && url !== '') return lettersAndDigitsTail(url);
  }
  return 'sprite';
}

export function glbCacheNamespace(manifest: PetManifest): string {
  return lettersAndDigitsTail(manifest.glb ?? '');
}

export function urlExtension(url: string, fallback: string): string {
  const cut = url.split(/[?#]/, 1)[0] ?? '';
  const match = /\.([A-Za-z0-9]{1,5})$/.exec(cut);
  return match?.[1] ?? fallback;
}

// The local-file scheme takes the whole absolute path as one percent-encoded segment.
export function localFileUrl(absolutePath: string): string {
  const encoded = encodeURIComponent(absolutePath).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
  return `cpfile://localhost/${encoded}`;
}

let appDataFolder: Promise<string> | null = null;

function appDataPath(): Promise<string> {
  appDataFolder ??= hostCall<string>('plugin:path|resolve_directory', { directory: APP_DATA }).catch((error: unknown) => {
    appDataFolder = null;
    throw error;
  });
  return appDataFolder;
}

// Tests start each case with a fresh page.
export function forgetAssetCacheState(): void {
  appDataFolder = null;
  inFlight.clear();
  lastSignIn = null;
}

export const SIGNED_OUT_WHILE_CACHING = 'signed out while caching: the file is not kept';

// The token the page's latest download began under. Sign-out removes the caches while another page may still be
// downloading for that account: what such a download brings is dropped, and nothing starts after it.
let lastSignIn: string | null = null;

const storedToken = () => readSecret(TOKEN_ACCOUNT).catch(() => null);

async function downloadSignIn(): Promise<string | null> {
  const token = await storedToken();
  if (token === null && lastSignIn !== null) throw new Error(SIGNED_OUT_WHILE_CACHING);
  if (token !== null) lastSignIn = token;
  return token;
}

export async function cachedFileUrl(relativePath: string): Promise<string> {
  const folder = (await appDataPath()).replace(/[/\\]+$/, '');
  const separator = folder.includes('\\') ? '\\' : '/';
  return localFileUrl(folder + separator + relativePath.replace(/[/\\]/g, separator));
}

// One download per file at a time on a page; a second caller waits for the first.
const inFlight = new Map<string, Promise<string>>();

export async function cacheAsset(url: string, key: string, ext: string, folder: string = SPRITE_CACHE_FOLDER): Promise<string> {
  const name = sanitizeCacheKey(key);
  if (name === '') throw new Error('empty cache key');
  const path = `${folder}/${name}.${sanitizeCacheKey(ext)}`;
  if (await hostCall<boolean>('plugin:fs|exists', { path, baseDir: APP_DATA })) return cachedFileUrl(path);
  const pending = inFlight.get(path);
  if (pending) return pending;
  const job = (async () => {
    const signIn = await downloadSignIn();
    await hostCall('plugin:fs|mkdir', { path: folder, baseDir: APP_DATA, recursive: true });
    // Written under a working name and renamed at the end: never a partial file under this name.
    const writer = new HostFileWriter(path, { baseDir: APP_DATA });
    try {
      await streamDownload(url, { maxBytes: downloadMaxBytes }, (chunk) => writer.write(chunk));
      await writer.commit();
    } catch (error) {
      await writer.abandon();
      throw error;
    }
    // Asked after the rename: a sign-out that came before this answer removes the caches after the file arrived.
    if ((await storedToken()) !== signIn) {
      await hostCall('plugin:fs|remove', { path, baseDir: APP_DATA }).catch(() => undefined);
      throw new Error(SIGNED_OUT_WHILE_CACHING);
    }
    return cachedFileUrl(path);
  })();
  inFlight.set(path, job);
  try {
    return await job;
  } finally {
    inFlight.delete(path);
  }
}

export function cacheGlb(url: string, key: string): Promise<string> {
  return cacheAsset(url, key, 'glb', GLB_CACHE_FOLDER);
}

// Voice lines one after the other; an entry that cannot be cached keeps its remote address.
export async function cacheVoices(voices: Record<string, string>, spriteId: string): Promise<Record<string, string>> {
  const result: Record<string, string> = {};
  for (const [voiceKey, url] of Object.entries(voices)) {
    if (!url) continue;
    try {
      result[voiceKey] = await cacheAsset(url, `${spriteId}_voice_${voiceKey}`, urlExtension(url, 'mp3'));
    } catch {
      result[voiceKey] = url;
    }
  }
  return result;
}

// The web view's media player cannot read the local-file scheme: it plays a blob: copy instead.
export async function assetBlobUrl(assetUrl: string): Promise<string> {
  const reply = await fetch(assetUrl);
  if (!reply.ok) throw new Error(`cached file unreadable: ${reply.status}`);
  return URL.createObjectURL(await reply.blob());
}
