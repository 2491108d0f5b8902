// How long one playing of an action lasts as a reaction, as the manifest gives it.

import type { ActionKey, SpriteManifest } from '../manifests';

export const DEFAULT_ACTION_DURATION_MS = 3000;

export function actionDurationMs(manifest: SpriteManifest, key: ActionKey): number {
  const d = Object.hasOwn(manifest.actions, key) ? manifest.actions[key]?.durationMs : undefined;
  return typeof d === 'number' && Number.isFinite(d) ? d : DEFAULT_ACTION_DURATION_MS;
}
