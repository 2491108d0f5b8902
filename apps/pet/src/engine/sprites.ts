import { ApiError, authGetJson, fetchPetManifest, pathSegment } from './apiClient';
import {
  cacheDesktopActiveSprite,
  cacheSpriteList,
  cacheSpriteManifest,
  forgetDesktopActiveSprite,
  getCachedSpriteList,
  getCachedSpriteManifest,
  getDesktopActiveSpriteId,
  getSelectedPetId,
  getSelectedSpriteId,
  getToken,
  touchLastSync,
} from './authStore';
import {
  checkDesktopActiveSprite,
  checkManifest,
  checkSpriteList,
  type AnyManifest,
  type DesktopActiveSprite,
  type SpriteListItem,
} from './manifests';

export interface SpriteListResult {
  sprites: SpriteListItem[];
  offline: boolean;
  unauthenticated?: true;
  error?: string;
}

export interface ManifestLoad {
  manifest: AnyManifest;
  offline: boolean;
}

export interface ActiveSprite {
  id: string;
  manifest: AnyManifest;
  kind: 'sprite' | 'pet';
  offline?: boolean;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : typeof error === 'string' ? error : '';
}

export async function fetchSpriteList(): Promise<SpriteListItem[]> {
  const sprites = await authGetJson('/sprite', checkSpriteList);
  await cacheSpriteList(sprites);
  await touchLastSync();
  return sprites;
}

// Service failures become a result; only an unreadable stored copy rejects.
export async function listSprites(): Promise<SpriteListResult> {
  try {
    return { sprites: await fetchSpriteList(), offline: false };
  } catch (error) {
    if (error instanceof ApiError && error.status === 401)
      return { sprites: [], offline: false, unauthenticated: true, error: error.message };
    return { sprites: await getCachedSpriteList(), offline: true, error: messageOf(error) || 'offline' };
  }
}

export async function fetchSpriteManifest(id: string): Promise<AnyManifest> {
  const manifest = await authGetJson(`/sprite/${pathSegment(id)}/manifest`, checkManifest);
  await cacheSpriteManifest(id, manifest);
  await touchLastSync();
  return manifest;
}

function storedCopy(value: unknown): AnyManifest | null {
  try {
    return value === null ? null : checkManifest(value);
  } catch {
    return null;
  }
}

// The stored copy wins over any error, so a revoked token still shows the last manifest.
export async function loadSpriteManifest(id: string): Promise<ManifestLoad> {
  try {
    return { manifest: await fetchSpriteManifest(id), offline: false };
  } catch (error) {
    const copy = storedCopy(await getCachedSpriteManifest(id));
    if (copy) return { manifest: copy, offline: true };
    throw error;
  }
}

type ActiveSpriteAnswer = { answered: true; sprite: DesktopActiveSprite | null } | { answered: false };

async function askDesktopActiveSprite(): Promise<ActiveSpriteAnswer> {
  try {
    return { answered: true, sprite: await authGetJson('/sprite/desktop/active', checkDesktopActiveSprite) };
  } catch {
    return { answered: false };
  }
}

export async function fetchDesktopActiveSprite(): Promise<DesktopActiveSprite | null> {
  const answer = await askDesktopActiveSprite();
  return answer.answered ? answer.sprite : null;
}

// The active sprite the service named last time, from its stored copy; nothing is written.
async function storedDesktopActiveSprite(): Promise<ActiveSprite | null> {
  const id = await getDesktopActiveSpriteId();
  if (!id) return null;
  const manifest = storedCopy(await getCachedSpriteManifest(id));
  return manifest ? { id, manifest, kind: 'sprite', offline: true } : null;
}

export async function resolveActiveSprite(): Promise<ActiveSprite | null> {
  if (!(await getToken())) return null;
  const selected = await getSelectedSpriteId();
  if (selected) {
    const load = await loadSpriteManifest(selected);
    return { id: selected, manifest: load.manifest, kind: 'sprite', offline: load.offline };
  }
  const answer = await askDesktopActiveSprite();
  if (answer.answered && answer.sprite) {
    await cacheDesktopActiveSprite(answer.sprite.id, answer.sprite.manifest);
    return { id: answer.sprite.id, manifest: answer.sprite.manifest, kind: 'sprite' };
  }
  if (answer.answered) await forgetDesktopActiveSprite();
  else {
    const stored = await storedDesktopActiveSprite();
    if (stored) return stored;
  }
  const petId = await getSelectedPetId();
  if (petId) return { id: petId, manifest: await fetchPetManifest(petId), kind: 'pet' };
  return null;
}
