import { describe, expect, it } from 'vitest';
import type { SpriteManifest } from '../../src/engine/manifests';
import { SfxPlayer, type SfxElement } from '../../src/engine/render/sfxPlayer';
import { sfxEntryFor } from '../../src/engine/render/sfxMap';

class FakeAudio implements SfxElement {
  src = '';
  loop = false;
  volume = 1;
  currentTime = 5;
  paused = true;
  plays = 0;
  play() { this.paused = false; this.plays += 1; return Promise.reject(new Error('refused')); }
  pause() { this.paused = true; }
  removeAttribute(name: string) { if (name === 'src') this.src = ''; }
}

const S = 'https://media.test/';
function manifest(kind: string | undefined, sfx?: Record<string, string>): SpriteManifest {
  return { version: 2, assetType: 'video_sprite', actions: {}, subjectKind: kind, sfx };
}

type Step = string | { volume: number };
interface Case {
  name: string;
  kind?: string;
  sfx?: Record<string, string>;
  volume?: number;
  steps: Step[];
  expect: { src: string; loop: boolean; volume: number; plays: number; paused: boolean; currentKey: string | null } | null;
}

const cases: Case[] = [
  { name: 'a human walking loops at 0.6 x 0.22; a second "walk" does not restart it', sfx: { walk: `${S}walk.ogg` }, steps: ['walk', 'walk'],
    expect: { src: `${S}walk.ogg`, loop: true, volume: 0.132, plays: 1, paused: false, currentKey: 'walk' } },
  { name: 'a pet going from walk to idle switches loops, idle at 0.32', kind: 'pet', sfx: { walk: `${S}w.ogg`, idle: `${S}i.ogg` }, steps: ['walk', 'idle'],
    expect: { src: `${S}i.ogg`, loop: true, volume: 0.6 * 0.32, plays: 2, paused: false, currentKey: 'idle' } },
  { name: 'an action with a URL but no row ("wave" for a human) stops the sound', sfx: { walk: `${S}w.ogg`, wave: `${S}v.ogg` }, steps: ['walk', 'wave'],
    expect: { src: `${S}w.ogg`, loop: true, volume: 0.132, plays: 1, paused: true, currentKey: null } },
  { name: 'a one-shot clap keeps its key until the next action', sfx: { clap: `${S}c.ogg` }, steps: ['clap'],
    expect: { src: `${S}c.ogg`, loop: false, volume: 0.3, plays: 1, paused: false, currentKey: 'clap' } },
  { name: 'volume 0 stops; raising it again waits for the next action', sfx: { sleep: `${S}s.ogg` }, steps: ['sleep', { volume: 0 }, { volume: 1 }],
    expect: { src: `${S}s.ogg`, loop: true, volume: 0.5, plays: 1, paused: true, currentKey: null } },
  { name: 'volume above 1 is clamped and applies at once', sfx: { drink_water: `${S}d.ogg` }, steps: ['drink_water', { volume: 7 }],
    expect: { src: `${S}d.ogg`, loop: false, volume: 0.7, plays: 1, paused: false, currentKey: 'drink_water' } },
  { name: 'a non-finite volume counts as 0', sfx: { walk: `${S}w.ogg` }, steps: [{ volume: Number.NaN }, 'walk'], expect: null },
  { name: 'walking by its directional clips plays the walking loop, which goes on when the sprite turns round', sfx: { walk: `${S}walk.ogg` },
    steps: ['walk_left', 'walk_right', 'walk_left'],
    expect: { src: `${S}walk.ogg`, loop: true, volume: 0.132, plays: 1, paused: false, currentKey: 'walk' } },
  { name: 'a pet walking right loops at its walking gain', kind: 'pet', sfx: { walk: `${S}w.ogg` }, steps: ['walk_right'],
    expect: { src: `${S}w.ogg`, loop: true, volume: 0.6 * 0.25, plays: 1, paused: false, currentKey: 'walk' } },
  { name: 'a manifest without sfx never plays', steps: ['walk', 'sleep', 'clap'], expect: null },
  { name: 'the pet table is not used for humans', kind: 'robot', sfx: { idle: `${S}i.ogg` }, steps: ['idle'], expect: null },
];

describe('SfxPlayer', () => {
  for (const c of cases) {
    it(c.name, () => {
      const made: FakeAudio[] = [];
      const player = new SfxPlayer(() => { const a = new FakeAudio(); made.push(a); return a; });
      player.configure(manifest(c.kind, c.sfx));
      if (c.volume !== undefined) player.setVolume(c.volume);
      for (const step of c.steps) {
        if (typeof step === 'string') player.onAction(step);
        else expect(() => player.setVolume(step.volume)).not.toThrow();
      }
      if (c.expect === null) {
        expect(made).toHaveLength(0);
        return;
      }
      expect(made).toHaveLength(1);
      const el = made[0]!;
      expect({ src: el.src, loop: el.loop, volume: Number(el.volume.toFixed(6)), plays: el.plays, paused: el.paused, currentKey: player.currentKey })
        .toEqual({ ...c.expect, volume: Number(c.expect.volume.toFixed(6)) });
      expect(el.currentTime).toBe(0);
    });
  }

  it('dispose stops, clears the source and drops the element', () => {
    const el = new FakeAudio();
    const player = new SfxPlayer(() => el);
    player.configure(manifest('pet', { sniff: `${S}n.ogg` }));
    player.onAction('sniff');
    player.dispose();
    expect([el.paused, el.src, player.el, player.currentKey]).toEqual([true, '', null, null]);
  });

  it('looks rows up by kind', () => {
    expect(sfxEntryFor('pet', 'zoomies')).toEqual({ loop: false, gain: 0.6 });
    expect(sfxEntryFor(undefined, 'zoomies')).toBeNull();
    expect(sfxEntryFor('human', 'toString')).toBeNull();
  });
});
