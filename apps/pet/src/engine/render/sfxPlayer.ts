// Plays the sound that goes with the video sprite's current action through one reused audio element.
import type { ActionKey, SpriteManifest } from '../manifests';
import { sfxEntryFor, soundKeyFor } from './sfxMap';

/** What the player needs of an audio element; the page gives a real one. */
export interface SfxElement {
  src: string;
  loop: boolean;
  volume: number;
  currentTime: number;
  readonly paused: boolean;
  play(): Promise<void> | void;
  pause(): void;
  removeAttribute(name: string): void;
  load?(): void;
}

export const DEFAULT_SFX_VOLUME = 0.6;

export const clamp01 = (x: number): number => Math.max(0, Math.min(1, x));

export class SfxPlayer {
  el: SfxElement | null = null;
  currentKey: ActionKey | null = null;
  volume = DEFAULT_SFX_VOLUME;
  baseGain = 1;
  subjectKind: string = 'human';
  override: Record<ActionKey, string> = {};

  constructor(private readonly createElement: () => SfxElement = () => new Audio()) {}

  configure(manifest: SpriteManifest): void {
    this.subjectKind = manifest.subjectKind ?? 'human';
    this.override = manifest.sfx ?? {};
  }

  /** A volume that is not a finite number counts as 0, so a broken setting silences instead of throwing. */
  setVolume(value: number): void {
    this.volume = Number.isFinite(value) ? clamp01(value) : 0;
    if (this.volume <= 0) {
      this.stop();
      return;
    }
    if (this.el) this.el.volume = clamp01(this.volume * this.baseGain);
  }

  /** `currentKey` names the sound's key: turning round mid-walk keeps the walking loop running. */
  onAction(action: ActionKey): void {
    if (this.volume <= 0) return this.stop();
    const key = soundKeyFor(action);
    const url = Object.prototype.hasOwnProperty.call(this.override, key) ? this.override[key] : undefined;
    const entry = sfxEntryFor(this.subjectKind, key);
    if (!url || !entry) return this.stop();
    if (entry.loop && this.currentKey === key && this.el && !this.el.paused) return;
    this.currentKey = key;
    this.baseGain = entry.gain;
    this.play(url, entry.loop);
  }

  stop(): void {
    this.currentKey = null;
    try {
      this.el?.pause();
    } catch {
      // Sound is optional.
    }
  }

  dispose(): void {
    this.stop();
    const el = this.el;
    this.el = null;
    if (!el) return;
    try {
      el.removeAttribute('src');
      el.load?.();
    } catch {
      // Sound is optional.
    }
  }

  private play(url: string, loop: boolean): void {
    try {
      this.el ??= this.createElement();
      const el = this.el;
      el.pause();
      el.loop = loop;
      el.src = url;
      el.volume = clamp01(this.volume * this.baseGain);
      el.currentTime = 0;
      const started = el.play();
      if (started && typeof started.catch === 'function') started.catch(() => undefined);
    } catch {
      // A sound that cannot start leaves the sprite silent; the next action tries again.
    }
  }
}
