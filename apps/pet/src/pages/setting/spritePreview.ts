import { usesStackedAlpha } from '../../engine/render/alphaMode';
import { cacheAsset, spriteCacheNamespace } from '../../engine/assetCache';
import type { SpriteManifest } from '../../engine/manifests';

export interface SpritePreview {
  video?: string;
  poster?: string;
}

// The action a card shows: the default when it names a clip field, else the first with a clip.
export function previewAction(manifest: SpriteManifest): string | undefined {
  const actions = manifest.actions ?? {};
  const fallback = manifest.defaultAction;
  if (fallback && actions[fallback] && 'alpha' in actions[fallback]) return fallback;
  const withClip = Object.keys(actions).find((key) => typeof actions[key]?.alpha === 'string' && actions[key].alpha !== '');
  return withClip ?? fallback;
}

// Uses the same cache names as the overlay's video runtime, so both share the files.
export async function loadSpritePreview(manifest: SpriteManifest, stacked: boolean = usesStackedAlpha): Promise<SpritePreview> {
  const ns = spriteCacheNamespace(manifest);
  const key = previewAction(manifest);
  const action = key ? manifest.actions?.[key] : undefined;
  if (!key || !action) return {};
  const preview: SpritePreview = {};
  if (action.alpha && !stacked) {
    try {
      preview.video = await cacheAsset(action.alpha, `${ns}_${key}`, 'webm');
    } catch {
      // no clip: the poster below stands in
    }
  }
  if (!preview.video && action.poster) {
    try {
      preview.poster = await cacheAsset(action.poster, `${ns}_${key}_poster`, 'png');
    } catch {
      // no poster: the card keeps the list's image
    }
  }
  return preview;
}
