// Which actions have a sound, whether it loops while the action lasts, and its share of the user's volume.
import type { ActionKey } from '../manifests';

export interface SfxEntry {
  loop: boolean;
  gain: number;
}

export const HUMAN_SFX: Readonly<Record<ActionKey, SfxEntry>> = {
  sleep: { loop: true, gain: 0.5 },
  drink_water: { loop: false, gain: 0.7 },
  clap: { loop: false, gain: 0.5 },
  walk: { loop: true, gain: 0.22 },
};

export const PET_SFX: Readonly<Record<ActionKey, SfxEntry>> = {
  idle: { loop: true, gain: 0.32 },
  lie_down: { loop: true, gain: 0.3 },
  sleep: { loop: true, gain: 0.5 },
  drink_water: { loop: false, gain: 0.7 },
  walk: { loop: true, gain: 0.25 },
  jump: { loop: false, gain: 0.5 },
  play: { loop: false, gain: 0.5 },
  pounce: { loop: false, gain: 0.55 },
  zoomies: { loop: false, gain: 0.6 },
  scratch: { loop: false, gain: 0.45 },
  sniff: { loop: false, gain: 0.4 },
};

// Walks show a directional clip where the sprite has one; the sound belongs to walking either way.
const SOUND_OF_ACTION: Readonly<Record<ActionKey, ActionKey>> = { walk_left: 'walk', walk_right: 'walk' };

/** The key under which an action's sound is listed, in the tables and in the manifest's `sfx` map. */
export function soundKeyFor(action: ActionKey): ActionKey {
  return Object.prototype.hasOwnProperty.call(SOUND_OF_ACTION, action) ? (SOUND_OF_ACTION[action] ?? action) : action;
}

export function sfxEntryFor(subjectKind: string | undefined, action: ActionKey): SfxEntry | null {
  const table = subjectKind === 'pet' ? PET_SFX : HUMAN_SFX;
  return Object.prototype.hasOwnProperty.call(table, action) ? (table[action] ?? null) : null;
}
