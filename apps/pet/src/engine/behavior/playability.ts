// Which actions the controller may show: those with a clip the renderer can play in its current mode.

import type { ActionKey, SpriteManifest } from '../manifests';
import { RESTING_ACTION, type SpriteRenderer } from './types';

export function isPlayable(renderer: SpriteRenderer, key: ActionKey): boolean {
  return renderer.hasClip(key) && renderer.hasAction(key);
}

export function firstPlayable(renderer: SpriteRenderer, keys: readonly ActionKey[]): ActionKey | null {
  for (const key of keys) if (isPlayable(renderer, key)) return key;
  return null;
}

/** The default resting clip: the first of default, "walk", "idle", any action with a clip; else the default or "idle". */
export function pickIdleAction(manifest: SpriteManifest, hasClip: (key: ActionKey) => boolean): ActionKey {
  const named = (key: ActionKey | undefined): key is ActionKey =>
    typeof key === 'string' && key !== '' && Object.hasOwn(manifest.actions, key);
  const withClip = (key: ActionKey | undefined): key is ActionKey => named(key) && hasClip(key);
  const d = manifest.defaultAction;
  if (withClip(d)) return d;
  if (withClip('walk')) return 'walk';
  if (withClip(RESTING_ACTION)) return RESTING_ACTION;
  for (const key of Object.keys(manifest.actions)) if (hasClip(key)) return key;
  if (typeof d === 'string' && d !== '') return d;
  return RESTING_ACTION;
}
