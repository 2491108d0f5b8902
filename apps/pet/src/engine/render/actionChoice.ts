// Which action a video sprite starts with, what an asked-for key falls back to, and which clip a mode plays.
import type { ActionKey, SpriteAction, SpriteManifest } from '../manifests';

/** The clip URL this mode plays for an action (stacked H.264 or WebM with alpha), if any. */
export function clipOf(action: SpriteAction | undefined, stacked: boolean): string | undefined {
  const url = stacked ? action?.alphaMp4 : action?.alpha;
  return typeof url === 'string' && url !== '' ? url : undefined;
}

function actionsOf(manifest: SpriteManifest): Record<ActionKey, SpriteAction> {
  return manifest.actions ?? {};
}

export function hasActionKey(manifest: SpriteManifest, key: ActionKey): boolean {
  return Object.prototype.hasOwnProperty.call(actionsOf(manifest), key);
}

/** The first action shown after a load; null when the manifest has no actions. */
export function preferredActionKey(manifest: SpriteManifest, playable: (key: ActionKey) => boolean): ActionKey | null {
  const keys = Object.keys(actionsOf(manifest));
  const def = manifest.defaultAction;
  const has = (key: ActionKey | undefined): key is ActionKey => !!key && hasActionKey(manifest, key);
  for (const key of [def, 'walk', 'idle']) if (has(key) && playable(key)) return key;
  const firstPlayable = keys.find(playable);
  if (firstPlayable !== undefined) return firstPlayable;
  if (has(def)) return def;
  return keys[0] ?? null;
}

/** The key `play` shows: the key itself, else the default action, else the first action. */
export function resolveActionKey(manifest: SpriteManifest, key: ActionKey): ActionKey | null {
  if (hasActionKey(manifest, key)) return key;
  const def = manifest.defaultAction;
  if (def && hasActionKey(manifest, def)) return def;
  return Object.keys(actionsOf(manifest))[0] ?? null;
}
