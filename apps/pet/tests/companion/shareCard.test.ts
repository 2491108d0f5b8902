import { describe, expect, it } from 'vitest';
import { freshRecord } from '../../src/pages/overlay/companion/bondRecord';
import { createShareCardMaker, type CardContext, type ShareCardDeps } from '../../src/pages/overlay/companion/shareCard';
import type { SpriteManifest } from '../../src/engine/manifests';

// A 2D context that keeps the calls that matter for the card.
function recordingContext() {
  const calls: Array<[string, ...unknown[]]> = [];
  const g = new Proxy({ fillStyle: '', strokeStyle: '', lineWidth: 1, font: '', textAlign: 'start' } as Record<string, unknown>, {
    get(target, prop: string) {
      if (prop in target) return target[prop];
      return (...args: unknown[]) => void calls.push([prop, ...args]);
    },
  }) as unknown as CardContext;
  return { g, calls };
}

function rig(over: Partial<ShareCardDeps> = {}) {
  const { g, calls } = recordingContext();
  const reads: string[] = [];
  const fetched: string[] = [];
  const written: Array<[string, number]> = [];
  const said: string[] = [];
  const opened: string[] = [];
  const deps: ShareCardDeps = {
    t: (key, values) => (values ? `${key}:${JSON.stringify(values)}` : key),
    language: () => 'zh',
    today: () => new Date(2027, 2, 5, 10),
    loadCompanion: async () => ({ ...freshRecord('2027-01-01'), days: 9, interactions: 5 }),
    makeCanvas: () => ({ context: () => g, png: async () => new Uint8Array([137, 80, 78, 71]) }),
    manifest: () => null,
    cacheNamespace: () => 'ns',
    readAppDataFile: async (path) => (reads.push(path), Promise.reject(new Error('missing'))),
    fetchBytes: async (url) => (fetched.push(url), new Uint8Array([1])),
    decode: async () => ({ width: 580, height: 290 }),
    configPath: async (name) => `/cfg/CritterPal/${name}`,
    mkdir: async () => Promise.reject(new Error('exists')),
    writeFile: async (path, bytes) => void written.push([path, bytes.length]),
    openFolder: async (path) => void opened.push(path),
    say: (text) => void said.push(text),
    webAddress: 'critterpal.example',
    ...over,
  };
  return { deps, calls, reads, fetched, written, said, opened, make: createShareCardMaker(deps) };
}

const manifest = (actions: Record<string, { poster?: string }>, defaultAction?: string) =>
  ({ actions, defaultAction }) as unknown as SpriteManifest;

describe('share card', () => {
  it('draws the figures, writes the day\'s file into the cards folder even when it exists, opens it and says so', async () => {
    const r = rig();
    await r.make();
    expect(r.written).toEqual([['/cfg/CritterPal/cards/companion-card-2027-03-05.png', 4]]);
    expect(r.opened).toEqual(['/cfg/CritterPal/cards']);
    expect(r.said).toEqual(['share.done']);
    const texts = r.calls.filter((c) => c[0] === 'fillText').map((c) => [c[1], c[3]]);
    expect(texts).toEqual([
      ['brand.name', 62],
      ['brand.desktop', 96],
      ['share.days:{"n":9}', 590],
      ['settings.companionLevel:{"lv":2} · settings.companionInteractions:{"n":5}', 645],
      ['critterpal.example', 772],
      ['2027/3/5', 850],
    ]);
    expect(r.fetched).toEqual(['/media/icon.png']);
    // Cover scaling: 580x290 scaled by max(0.5, 1) is 580x290, centred on (360, 340).
    expect(r.calls.find((c) => c[0] === 'drawImage')?.slice(2)).toEqual([70, 195, 580, 290]);
  });

  it('tries cached posters default first, then the https poster, never another scheme, then the icon', async () => {
    const r = rig({ manifest: () => manifest({ idle: {}, wave: { poster: 'https://cdn/wave.png' }, sit: { poster: 'https://cdn/sit.png' } }, 'idle') });
    await r.make();
    expect(r.reads).toEqual(['sprite-cache/ns_wave_poster.png', 'sprite-cache/ns_sit_poster.png']);
    expect(r.fetched).toEqual(['https://cdn/wave.png']);

    const plain = rig({ manifest: () => manifest({ idle: { poster: 'http://cdn/idle.png' } }, 'idle') });
    await plain.make();
    expect(plain.fetched).toEqual(['/media/icon.png']);
  });

  it('says where the card is when the folder cannot be opened', async () => {
    const r = rig({ openFolder: async () => Promise.reject(new Error('cannot start xdg-open: No such file or directory')) });
    await r.make();
    expect(r.written).toEqual([['/cfg/CritterPal/cards/companion-card-2027-03-05.png', 4]]);
    expect(r.said).toEqual(['share.savedNotOpened:{"path":"/cfg/CritterPal/cards"}']);
  });

  it('fails with the fail bubble and opens nothing when the write fails; a second click meanwhile does nothing', async () => {
    let release: () => void = () => undefined;
    const r = rig({ writeFile: () => new Promise((_, reject) => (release = () => reject(new Error('disk full')))) });
    const first = r.make();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await r.make();
    release();
    await first;
    expect(r.said).toEqual(['share.fail']);
    expect(r.opened).toEqual([]);
    const noCanvas = rig({ makeCanvas: () => ({ context: () => null, png: async () => new Uint8Array() }) });
    await noCanvas.make();
    expect(noCanvas.said).toEqual(['share.fail']);
  });
});
