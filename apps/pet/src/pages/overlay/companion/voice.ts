// Speech of bubble lines through the web view's synthesis, and the sprite's recorded voice clips.

import type { TriggerName, TriggerReaction } from '../../../engine/behavior/types';
import { clampVolume, localeOf, reactionGate, type CompanionContext } from './context';

export const VOICE_FOR_TRIGGER: Readonly<Record<string, string>> = {
  click: 'greet',
  morning: 'morning',
  noon: 'noon',
  night: 'night',
  water_reminder: 'water',
  idle_long: 'idle',
};

export const SPEECH_RATE = 1.05;

export interface SpeechVoiceLike {
  lang: string;
  name: string;
}

export interface SpeechSynthesisLike {
  getVoices(): SpeechVoiceLike[];
  cancel(): void;
  speak(utterance: unknown): void;
}

export interface UtteranceLike {
  lang: string;
  volume: number;
  rate: number;
  voice: unknown;
}

export interface SpeakerDeps {
  synth: SpeechSynthesisLike | null;
  makeUtterance(text: string): UtteranceLike;
  language(): string;
  volume(): number;
}

// A voice for the language tag, or null: a voice of another language reads the text as gibberish.
export function voiceFor<V extends SpeechVoiceLike>(voices: readonly V[], tag: string): V | null {
  const wanted = tag.toLowerCase().replace('_', '-');
  const primary = wanted.split('-')[0]!;
  const norm = (v: V) => v.lang.toLowerCase().replace('_', '-');
  return voices.find((v) => norm(v) === wanted) ?? voices.find((v) => norm(v).split('-')[0] === primary) ?? null;
}

export function createSpeaker(deps: SpeakerDeps): (text: string) => void {
  return (text) => {
    const synth = deps.synth;
    if (!synth) return;
    try {
      const lang = localeOf(deps.language());
      // The list may still be empty right after start (it fills on "voiceschanged"): then nothing is spoken.
      const voice = voiceFor(synth.getVoices(), lang);
      if (!voice) return;
      synth.cancel();
      const utterance = deps.makeUtterance(text);
      utterance.lang = lang;
      utterance.voice = voice;
      utterance.volume = clampVolume(deps.volume());
      utterance.rate = SPEECH_RATE;
      synth.speak(utterance);
    } catch {
      // speech is optional
    }
  };
}

export interface AudioLike {
  src: string;
  volume: number;
  currentTime: number;
  pause(): void;
  play(): Promise<void> | void;
}

export interface VoicePlayerDeps {
  ctx: CompanionContext;
  allowPetInteraction(): boolean;
  volume(): number;
  /** The voice map of the active sprite (cached local-file URLs or remote ones). */
  voiceUrl(key: string): string | undefined;
  /** Turns a cached file's URL into one the media player can play (a blob: URL). */
  playableUrl(url: string): Promise<string>;
  makeAudio(): AudioLike;
}

export interface VoicePlayer {
  playTriggerVoice(trigger: TriggerName): Promise<void>;
  setVolume(volume: number): void;
  dispose(): void;
}

export function createVoicePlayer(deps: VoicePlayerDeps): VoicePlayer {
  let audio: AudioLike | null = null;
  const playable = new Map<string, Promise<string>>();
  let disposed = false;

  const resolve = (url: string) => {
    let p = playable.get(url);
    if (!p) {
      p = deps.playableUrl(url);
      playable.set(url, p);
      p.catch(() => playable.delete(url));
    }
    return p;
  };

  return {
    async playTriggerVoice(trigger) {
      if (!reactionGate(deps.ctx) || !deps.allowPetInteraction()) return;
      const vol = clampVolume(deps.volume());
      if (vol <= 0) return;
      const key = VOICE_FOR_TRIGGER[trigger];
      const url = key ? deps.voiceUrl(key) : undefined;
      if (!url) return;
      try {
        const src = await resolve(url);
        if (disposed) return;
        audio ??= deps.makeAudio();
        audio.pause();
        audio.src = src;
        audio.volume = vol;
        audio.currentTime = 0;
        await audio.play();
      } catch {
        // a clip that cannot play is skipped
      }
    },
    setVolume(volume) {
      if (audio) audio.volume = clampVolume(volume);
    },
    dispose() {
      disposed = true;
      audio?.pause();
      audio = null;
      for (const p of playable.values()) void p.then((u) => u.startsWith('blob:') && URL.revokeObjectURL(u), () => undefined);
      playable.clear();
    },
  };
}

// The controller's trigger reactions: the voice clip, and for a click a short unspoken bubble.
export function createReactionHandler(
  ctx: CompanionContext,
  voice: Pick<VoicePlayer, 'playTriggerVoice'>,
  say: (text: string, ms?: number, speak?: boolean) => void,
): (reaction: TriggerReaction) => void {
  return (reaction) => {
    void voice.playTriggerVoice(reaction.trigger);
    if (reaction.trigger === 'click' && reactionGate(ctx)) {
      const i = Math.min(3, Math.floor(ctx.env.random() * 4));
      say(ctx.t(`bubble.click.${i}`), 4000, false);
    }
  };
}
