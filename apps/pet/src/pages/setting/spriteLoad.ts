import { invoke } from '../../bridge/ipc';
import { cacheAsset, urlExtension } from '../../engine/assetCache';
import { getCachedSpriteManifest, getDesktopActiveSpriteId, getSelectedSpriteId, getToken } from '../../engine/authStore';
import { isSpriteUsable, isVideoSpriteManifest, type AnyManifest, type SpriteListItem } from '../../engine/manifests';
import { listSprites, loadSpriteManifest } from '../../engine/sprites';
import { getSettings } from '../../settings/persistence';
import { loadSpritePreview, type SpritePreview } from './spritePreview';

export interface MonitorInfo {
  index?: number;
  name?: string | null;
  width: number;
  height: number;
  [field: string]: unknown;
}

export interface SpritesView {
  sprites: SpriteListItem[];
  activeId: string | null;
  secondId: string | null;
  error: string;
  offline: boolean;
  unauthenticated: boolean;
  /** The stored token the service refused, when it refused one. */
  refusedToken: string | null;
  cachedIds: Set<string>;
}

export async function readSecondSpriteId(): Promise<string | null> {
  try {
    const stored = await getSettings({ configName: 'settings.json' });
    const id = stored?.secondSpriteId;
    return typeof id === 'string' && id !== '' ? id : null;
  } catch {
    return null;
  }
}

function messageOf(error: unknown): string {
  const m = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return m.trim() === '' ? 'load failed' : m;
}

// The list part of the tab's load: the sprites, the offline and sign-in cases, and which have a stored manifest.
export async function loadSpritesView(): Promise<SpritesView> {
  // Without a choice of the user's the desktop shows the service's active sprite: that card is marked.
  const activeId = (await getSelectedSpriteId().catch(() => null)) ?? (await getDesktopActiveSpriteId().catch(() => null));
  const secondId = await readSecondSpriteId();
  // The token asked with, so that a refusal drops that token and never one stored meanwhile.
  const token = await getToken().catch(() => null);
  try {
    const list = await listSprites();
    const flags = await Promise.all(list.sprites.map(async (s) => (await getCachedSpriteManifest(s.id)) !== null));
    return {
      sprites: list.sprites,
      activeId,
      secondId,
      error: list.unauthenticated ? '' : (list.error ?? ''),
      offline: list.offline,
      unauthenticated: list.unauthenticated === true,
      refusedToken: list.unauthenticated ? token : null,
      cachedIds: new Set(list.sprites.filter((_, i) => flags[i]).map((s) => s.id)),
    };
  } catch (error) {
    return { sprites: [], activeId, secondId, error: messageOf(error), offline: false, unauthenticated: false, refusedToken: null, cachedIds: new Set() };
  }
}

export interface PreviewSink {
  // False once a newer load has started: its results are dropped and the pass stops.
  current(): boolean;
  cached(id: string): void;
  preview(id: string, preview: SpritePreview): void;
}

// A card without clips (a 3D pet's) shows the list's image from the cache, so it is there offline too.
async function listImagePreview(sprite: SpriteListItem): Promise<SpritePreview> {
  const url = sprite.previewUrl || sprite.characterBaseUrl;
  if (typeof url !== 'string' || url === '') return {};
  return { poster: await cacheAsset(url, `${sprite.id}_list_preview`, urlExtension(url, 'png')) };
}

// One sprite after the other in the background; any failure skips that sprite.
export async function runPreviewPass(view: SpritesView, sink: PreviewSink): Promise<void> {
  for (const sprite of view.sprites) {
    if (!sink.current()) return;
    if (!isSpriteUsable(sprite)) continue;
    try {
      let manifest: AnyManifest | null = await getCachedSpriteManifest(sprite.id);
      if (!manifest && !view.offline) {
        manifest = (await loadSpriteManifest(sprite.id)).manifest;
        if (sink.current()) sink.cached(sprite.id);
      }
      const preview = manifest && isVideoSpriteManifest(manifest) ? await loadSpritePreview(manifest) : await listImagePreview(sprite);
      if (!sink.current()) return;
      if (preview.video || preview.poster) sink.preview(sprite.id, preview);
    } catch {
      // this sprite keeps the list's image
    }
  }
}

export async function listMonitors(): Promise<MonitorInfo[]> {
  try {
    const monitors = await invoke<unknown>('list_monitors');
    return Array.isArray(monitors) ? (monitors as MonitorInfo[]) : [];
  } catch {
    return [];
  }
}
