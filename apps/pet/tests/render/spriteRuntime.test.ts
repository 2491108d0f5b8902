import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SpriteManifest } from '../../src/engine/manifests';
import { SpriteRuntime, type SpriteRuntimeOptions } from '../../src/engine/render/spriteRuntime';
import { clipOf, preferredActionKey, resolveActionKey } from '../../src/engine/render/actionChoice';
import { stackedAlphaForUserAgent } from '../../src/engine/render/alphaMode';
import { MediaUrlProvider } from '../../src/engine/render/mediaUrls';
import type { FrameCompositor } from '../../src/engine/render/stackedCompositor';
import { SETTLE_BOUND_MS, settleVideosForUnload } from '../../src/engine/render/mediaSettle';
import { manualTimers, type ManualTimers } from '../support/manualTimers';
import { fakeDecoders } from '../support/fakeDecoders';
import { bframeClip, box, mp4Clip } from '../support/mp4Fixture';

const U = 'https://media.test/';
// Cache keys start with the manifest's namespace, taken from its first clip URL: tests name them "sprite_".
const short = (key: string) => key.replace(/^https___media_test_[a-z]+_(webm|mp4|png)_/, 'sprite_');
const full = (k: string) => ({ alpha: `${U}${k}.webm`, alphaMp4: `${U}${k}.mp4`, poster: `${U}${k}.png` });

function manifest(actions: SpriteManifest['actions'], extra: Partial<SpriteManifest> = {}): SpriteManifest {
  return { version: 2, assetType: 'video_sprite', actions, ...extra };
}

// Video elements of the page play at once, or as the test decides; one that plays has its first frame.
let playBehaviour: (video: HTMLVideoElement) => Promise<void>;
const hasData = (video: HTMLMediaElement) => Object.defineProperty(video, 'readyState', { configurable: true, value: 4 });
beforeEach(() => {
  playBehaviour = (video) => { hasData(video); return Promise.resolve(); };
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function (this: HTMLMediaElement) {
    return playBehaviour(this as HTMLVideoElement);
  });
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

function fakeCompositor(): FrameCompositor & { draws: number; released: boolean; framesReleased: number } {
  const canvas = document.createElement('canvas');
  return {
    canvas, gl: null, draws: 0, released: false, framesReleased: 0,
    drawFrame() { this.draws += 1; },
    resize(w, h) { canvas.width = w; canvas.height = h; },
    restore: () => true,
    releaseFrames() { this.framesReleased += 1; canvas.width = 1; canvas.height = 1; },
    release() { this.released = true; },
  };
}

function makeRuntime(options: SpriteRuntimeOptions = {}) {
  const container = document.createElement('div');
  document.body.appendChild(container);
  const fetched: string[] = [];
  const media = new MediaUrlProvider({ makeBlobUrl: async (a) => `blob:${a}`, revoke: () => undefined });
  const runtime = new SpriteRuntime(container, {
    stackedAlpha: false,
    media,
    fetchAsset: async (url, key, ext) => { fetched.push(`${short(key)}.${ext}`); return `cpfile://${short(key)}.${ext}#${url}`; },
    timers: manualTimers(),
    frames: { request: () => 1, cancel: () => undefined },
    warn: () => undefined,
    decoders: null,
    ...options,
  });
  return { runtime, container, fetched };
}

const visible = (r: SpriteRuntime) => {
  const shown = [r.posterImg, ...r.videos, ...(r.glCanvas ? [r.glCanvas] : [])].filter((el) => el.style.opacity === '1');
  const source = r.glSource;
  const drawn = source instanceof HTMLVideoElement ? source.getAttribute('src') : source ? `decoded ${source.track.codec}` : undefined;
  return shown.map((el) => (el === r.glCanvas ? `canvas:${drawn}` : `${el.tagName.toLowerCase()}:${el.getAttribute('src')}`));
};

describe('choosing actions and clips', () => {
  const cases: { name: string; m: SpriteManifest; stacked: boolean; first: string | null; resolve: [string, string | null][] }[] = [
    { name: 'default with a clip', m: manifest({ walk: full('walk'), sit: full('sit') }, { defaultAction: 'sit' }), stacked: true, first: 'sit', resolve: [['nope', 'sit'], ['walk', 'walk']] },
    { name: 'default with only a poster starts "walk"', m: manifest({ sit: { poster: `${U}sit.png` }, walk: full('walk'), idle: full('idle') }, { defaultAction: 'sit' }), stacked: true, first: 'walk', resolve: [['x', 'sit']] },
    { name: 'then "idle"', m: manifest({ sit: { poster: `${U}p.png` }, idle: full('idle') }, { defaultAction: 'sit' }), stacked: false, first: 'idle', resolve: [] },
    { name: 'then the first with a clip in this mode', m: manifest({ a: { alpha: `${U}a.webm` }, b: { alphaMp4: `${U}b.mp4` } }), stacked: true, first: 'b', resolve: [['zz', 'a']] },
    { name: 'only alpha clips in stacked mode: the default without a clip', m: manifest({ a: { alpha: `${U}a.webm` }, b: { alpha: `${U}b.webm` } }, { defaultAction: 'b' }), stacked: true, first: 'b', resolve: [] },
    { name: 'no clip, no default: the first key', m: manifest({ a: { poster: `${U}a.png` }, b: {} }, { defaultAction: 'gone' }), stacked: false, first: 'a', resolve: [['zz', 'a']] },
    { name: 'no actions', m: manifest({}), stacked: false, first: null, resolve: [['idle', null]] },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(preferredActionKey(c.m, (k) => !!clipOf(c.m.actions[k], c.stacked))).toBe(c.first);
      for (const [asked, got] of c.resolve) expect(resolveActionKey(c.m, asked)).toBe(got);
    });
  }

  it('clipOf and hasClip follow the mode; stacked mode without a compositor has no clips', async () => {
    const m = manifest({ both: full('both'), webm: { alpha: `${U}w.webm`, poster: `${U}w.png` }, mp4: { alphaMp4: `${U}m.mp4` }, none: {} });
    const table = [
      { stacked: false, compositor: false, clips: ['both', 'webm'] },
      { stacked: true, compositor: true, clips: ['both', 'mp4'] },
      { stacked: true, compositor: false, clips: [] },
    ];
    for (const t of table) {
      const { runtime } = makeRuntime({ stackedAlpha: t.stacked, createCompositor: () => (t.compositor ? fakeCompositor() : null) });
      await runtime.load(m);
      expect(Object.keys(m.actions).filter((k) => runtime.hasClip(k))).toEqual(t.clips);
      expect(['both', 'webm', 'mp4', 'none', 'other'].map((k) => runtime.hasAction(k))).toEqual([true, true, true, true, false]);
      runtime.dispose();
    }
    expect(clipOf(full('a'), true)).toBe(`${U}a.mp4`);
    expect(clipOf(full('a'), false)).toBe(`${U}a.webm`);
    expect(clipOf({ alpha: '' }, false)).toBeUndefined();
  });

  it('the user-agent rule picks stacked alpha on Linux and macOS, never on Windows', () => {
    expect(stackedAlphaForUserAgent('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15')).toBe(true);
    expect(stackedAlphaForUserAgent('Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)')).toBe(true);
    expect(stackedAlphaForUserAgent('Mozilla/5.0 (Windows NT 10.0; Win64; x64) linux-ish')).toBe(false);
    expect(stackedAlphaForUserAgent('Mozilla/5.0 (FreeBSD)')).toBe(false);
  });
});

describe('showing actions', () => {
  it('an action with only alpha shows its poster in stacked mode; the canvas shows a stacked clip', async () => {
    const comp = fakeCompositor();
    const { runtime, fetched } = makeRuntime({ stackedAlpha: true, createCompositor: () => comp });
    await runtime.load(manifest({ idle: full('idle'), wave: { alpha: `${U}wave.webm`, poster: `${U}wave.png` } }));
    expect(runtime.wrapper.lastElementChild).toBe(comp.canvas);
    expect(visible(runtime)).toEqual([`canvas:blob:cpfile://sprite_idle_smp4.mp4#${U}idle.mp4`]);
    runtime.play('wave');
    await vi.waitFor(() => expect(visible(runtime)).toEqual(['img:cpfile://sprite_wave_poster.png#https://media.test/wave.png']));
    expect(fetched.filter((f) => f.includes('wave'))).toEqual(['sprite_wave_poster.png']);
    runtime.dispose();
    expect(comp.released).toBe(true);
  });

  it('cross-fades two videos in alpha mode and pauses the old one 160 ms later', async () => {
    const timers = manualTimers();
    const { runtime } = makeRuntime({ timers });
    const changes: string[] = [];
    runtime.options.onActionChange = (k) => changes.push(k);
    await runtime.load(manifest({ idle: full('idle'), walk: full('walk') }, { defaultAction: 'idle' }));
    expect(runtime.current).toBe('idle');
    const first = runtime.videos[runtime.activeIdx];
    runtime.play('walk');
    runtime.play('walk');
    await vi.waitFor(() => expect(runtime.shownKey).toBe('walk'));
    expect(changes).toEqual(['idle', 'walk']);
    const pause = vi.mocked(HTMLMediaElement.prototype.pause);
    pause.mockClear();
    timers.run(159);
    expect(pause).not.toHaveBeenCalled();
    timers.run(1);
    expect(pause.mock.contexts).toEqual([first]);
    expect(runtime.videos[runtime.activeIdx].style.opacity).toBe('1');
    expect(first.style.opacity).toBe('0');
  });

  it('only the newest of overlapping swaps ever shows its clip', async () => {
    const gates = new Map<string, () => void>();
    const attached: string[] = [];
    const { runtime } = makeRuntime({
      fetchAsset: (_url, k, ext) => new Promise((resolve) => {
        const key = short(k);
        if (ext === 'png' || key.endsWith('_idle')) return resolve(`cpfile://${key}.${ext}`);
        gates.set(key, () => resolve(`cpfile://${key}.${ext}`));
      }),
    });
    await runtime.load(manifest({ idle: full('idle'), wave: full('wave'), jump: full('jump') }));
    const seen = new Set<string>();
    const watch = new MutationObserver(() => { for (const v of visible(runtime)) seen.add(v); });
    watch.observe(runtime.wrapper, { subtree: true, attributes: true });
    for (const v of runtime.videos) {
      const set = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'src')!.set!;
      Object.defineProperty(v, 'src', { configurable: true, set(value: string) { attached.push(value); set.call(this, value); }, get() { return this.getAttribute('src'); } });
    }
    runtime.play('wave');
    runtime.play('jump');
    await vi.waitFor(() => expect(gates.size).toBe(2));
    gates.get('sprite_jump')!();
    await vi.waitFor(() => expect(runtime.shownKey).toBe('jump'));
    gates.get('sprite_wave')!();
    await new Promise((r) => setTimeout(r, 20));
    watch.disconnect();
    expect(runtime.current).toBe('jump');
    expect(attached).toEqual(['blob:cpfile://sprite_jump.webm']);
    expect([...seen].some((s) => s.includes('wave'))).toBe(false);
    expect(visible(runtime)).toEqual(['video:blob:cpfile://sprite_jump.webm']);
  });

  // The web view's media pipeline hangs the page when an element is given a new source while its load starts up.
  it('never changes the source of a video whose load is still starting: the change waits until it settles', async () => {
    const cases = [
      { name: 'first frame', settle: (v: HTMLVideoElement) => { hasData(v); v.dispatchEvent(new Event('loadeddata')); } },
      // The next load clears the error, as in the web view.
      { name: 'failure', settle: (v: HTMLVideoElement) => {
        Object.defineProperty(v, 'error', { configurable: true, value: { code: 4 } });
        v.dispatchEvent(new Event('error'));
        delete (v as { error?: unknown }).error;
      } },
      { name: 'the bound', settle: (_v: HTMLVideoElement, timers: ReturnType<typeof manualTimers>) => timers.run(SETTLE_BOUND_MS) },
    ];
    for (const c of cases) {
      const timers = manualTimers();
      // "wave" never gets its first frame by itself: its load stays starting.
      playBehaviour = (video) => {
        if (video.getAttribute('src')?.includes('wave')) return new Promise(() => undefined);
        hasData(video);
        return Promise.resolve();
      };
      const { runtime } = makeRuntime({ timers });
      await runtime.load(manifest({ idle: full('idle'), wave: full('wave'), jump: full('jump'), still: { poster: `${U}still.png` } }));
      const hidden = runtime.videos[runtime.activeIdx === 0 ? 1 : 0];
      runtime.play('wave');
      await vi.waitFor(() => expect(hidden.getAttribute('src')).toContain('wave'));
      runtime.play('jump');
      runtime.play('still');
      runtime.play('jump');
      await new Promise((r) => setTimeout(r, 20));
      expect(hidden.getAttribute('src'), c.name).toContain('wave');
      c.settle(hidden, timers);
      await vi.waitFor(() => expect(runtime.shownKey, c.name).toBe('jump'));
      expect(hidden.getAttribute('src'), c.name).toContain('jump');
      expect(visible(runtime), c.name).toEqual(['video:blob:cpfile://sprite_jump.webm#https://media.test/jump.webm']);
      runtime.dispose();
    }
  });

  it('a poster-only action or dispose resets a video still starting only once its load settles', async () => {
    const timers = manualTimers();
    playBehaviour = (video) => (video.getAttribute('src')?.includes('wave') ? new Promise(() => undefined) : (hasData(video), Promise.resolve()));
    const { runtime } = makeRuntime({ timers });
    await runtime.load(manifest({ idle: full('idle'), wave: full('wave'), still: { poster: `${U}still.png` } }));
    const hidden = runtime.videos[runtime.activeIdx === 0 ? 1 : 0];
    runtime.play('wave');
    await vi.waitFor(() => expect(hidden.getAttribute('src')).toContain('wave'));
    runtime.play('still');
    await vi.waitFor(() => expect(visible(runtime)).toEqual(['img:cpfile://sprite_still_poster.png#https://media.test/still.png']));
    expect(hidden.getAttribute('src')).toContain('wave');
    runtime.dispose();
    expect(hidden.getAttribute('src')).toContain('wave');
    hasData(hidden);
    hidden.dispatchEvent(new Event('loadeddata'));
    await vi.waitFor(() => expect(hidden.getAttribute('src')).toBeNull());
  });

  it('before an unload, waits for a clip still starting, then stops every video of the page', async () => {
    const timers = manualTimers();
    playBehaviour = (video) => (video.getAttribute('src')?.includes('wave') ? new Promise(() => undefined) : (hasData(video), Promise.resolve()));
    const { runtime } = makeRuntime({ timers });
    await runtime.load(manifest({ idle: full('idle'), wave: full('wave') }));
    const hidden = runtime.videos[runtime.activeIdx === 0 ? 1 : 0];
    runtime.play('wave');
    await vi.waitFor(() => expect(hidden.getAttribute('src')).toContain('wave'));
    let settled = false;
    const settling = settleVideosForUnload(document, timers).then(() => { settled = true; });
    await new Promise((r) => setTimeout(r, 20));
    expect(settled).toBe(false);
    expect(runtime.videos.every((v) => v.getAttribute('src'))).toBe(true);
    hasData(hidden);
    hidden.dispatchEvent(new Event('loadeddata'));
    await settling;
    expect(runtime.videos.map((v) => v.getAttribute('src'))).toEqual([null, null]);
  });

  it('when the newest swap fails, the shown action is reported again', async () => {
    const changes: string[] = [];
    const { runtime } = makeRuntime({
      onActionChange: (k) => changes.push(k),
      fetchAsset: async (_url, k, ext) => {
        const key = short(k);
        if (key === 'sprite_wave') throw new Error('asset download failed: 502');
        return `cpfile://${key}.${ext}`;
      },
    });
    await runtime.load(manifest({ idle: full('idle'), wave: full('wave') }));
    runtime.play('wave');
    await vi.waitFor(() => expect(changes).toEqual(['idle', 'wave', 'idle']));
    expect(runtime.current).toBe('idle');
    expect(visible(runtime)).toEqual(['video:blob:cpfile://sprite_idle.webm']);
  });

  it('a clip that cannot decode leaves its poster visible; one that never starts settles the load at the bound', async () => {
    const warnings: unknown[][] = [];
    playBehaviour = (video) => {
      if (video.getAttribute('src')?.includes('broken')) {
        Object.defineProperty(video, 'error', { configurable: true, value: { code: 4, message: 'no decoder' } });
        video.dispatchEvent(new Event('error'));
        return Promise.reject(Object.assign(new Error('unsupported'), { name: 'NotSupportedError' }));
      }
      if (video.getAttribute('src')?.includes('stall')) return new Promise(() => undefined);
      return Promise.resolve();
    };
    const broken = makeRuntime({ warn: (...p) => warnings.push(p) });
    await broken.runtime.load(manifest({ broken: full('broken'), idle: full('idle') }, { defaultAction: 'broken' }));
    expect(visible(broken.runtime)).toEqual(['img:cpfile://sprite_broken_poster.png#https://media.test/broken.png']);
    expect(broken.runtime.hasClip('broken')).toBe(false);
    expect(warnings).toHaveLength(1);

    const timers = manualTimers();
    const stalled = makeRuntime({ timers });
    let settled = false;
    const load = stalled.runtime.load(manifest({ stall: full('stall') })).then(() => { settled = true; });
    await vi.waitFor(() => expect(timers.pending()).toBeGreaterThan(0));
    timers.run(4999);
    await Promise.resolve();
    expect(settled).toBe(false);
    timers.run(1);
    await load;
    expect(visible(stalled.runtime)).toEqual(['img:cpfile://sprite_stall_poster.png#https://media.test/stall.png']);
    // It starts late: the clip takes over from the poster.
    stalled.runtime.videos[stalled.runtime.activeIdx === 0 ? 1 : 0].dispatchEvent(new Event('playing'));
    await vi.waitFor(() => expect(visible(stalled.runtime)).toEqual(['video:blob:cpfile://sprite_stall.webm#https://media.test/stall.webm']));

    // One that started in the moment the bound passed shows at once, with no 'playing' event still to come.
    const late = makeRuntime({ timers: manualTimers() });
    playBehaviour = (video) => {
      Object.defineProperty(video, 'paused', { configurable: true, value: false });
      return new Promise(() => undefined);
    };
    const lateLoad = late.runtime.load(manifest({ late: full('late') }));
    await vi.waitFor(() => expect((late.runtime.options.timers as ReturnType<typeof manualTimers>).pending()).toBeGreaterThan(0));
    for (const v of late.runtime.videos) hasData(v);
    (late.runtime.options.timers as ReturnType<typeof manualTimers>).run(5000);
    await lateLoad;
    expect(visible(late.runtime)).toEqual(['video:blob:cpfile://sprite_late.webm#https://media.test/late.webm']);
  });

  it('a failed first download fails the load after onError; no actions is an error', async () => {
    const errors: string[] = [];
    const { runtime } = makeRuntime({ onError: (e) => errors.push((e as Error).message), fetchAsset: async () => { throw new Error('asset download returned empty body'); } });
    await expect(runtime.load(manifest({ idle: full('idle') }))).rejects.toThrow('asset download returned empty body');
    const empty = makeRuntime({ onError: (e) => errors.push((e as Error).message) });
    await expect(empty.runtime.load(manifest({}))).rejects.toThrow('manifest has no actions');
    expect(errors).toEqual(['asset download returned empty body', 'manifest has no actions']);
  });

  it('pre-fetches the other actions in order, three tries with 500 and 1000 ms waits', async () => {
    const timers = manualTimers();
    const tries: string[] = [];
    const { runtime } = makeRuntime({
      timers,
      fetchAsset: async (_url, k, ext) => {
        const key = short(k);
        tries.push(`${key}.${ext}`);
        if (key === 'sprite_bad') throw new Error('offline');
        return `cpfile://${key}.${ext}`;
      },
    });
    await runtime.load(manifest({ idle: full('idle'), bad: full('bad'), ok: full('ok') }));
    await vi.waitFor(() => expect(tries.filter((t) => t === 'sprite_bad.webm')).toHaveLength(1));
    timers.run(499);
    await new Promise((r) => setTimeout(r, 5));
    expect(tries.filter((t) => t === 'sprite_bad.webm')).toHaveLength(1);
    timers.run(1);
    await vi.waitFor(() => expect(tries.filter((t) => t === 'sprite_bad.webm')).toHaveLength(2));
    timers.run(1000);
    await vi.waitFor(() => expect(tries).toContain('sprite_ok_poster.png'));
    expect(tries.filter((t) => t === 'sprite_bad.webm')).toHaveLength(3);
    expect(tries.slice(0, 2)).toEqual(['sprite_idle.webm', 'sprite_idle_poster.png']);
  });
});

describe('geometry', () => {
  const setViewport = (w: number, h: number) => {
    (window as unknown as { happyDOM: { setViewport(v: { width: number; height: number }): void } }).happyDOM.setViewport({ width: w, height: h });
  };
  beforeEach(() => setViewport(1000, 800));

  const metadata = (video: HTMLVideoElement, w: number, h: number) => {
    Object.defineProperty(video, 'videoWidth', { configurable: true, value: w });
    Object.defineProperty(video, 'videoHeight', { configurable: true, value: h });
    video.dispatchEvent(new Event('loadedmetadata'));
  };

  const table = [
    { name: 'stacked 1920x2160 at scale 1', stacked: true, w: 1920, h: 2160, scale: undefined, user: 1, size: [260, 146.25] },
    { name: 'WebM 256x256 with manifest scale 1.5', stacked: false, w: 256, h: 256, scale: 1.5, user: 1, size: [390, 390] },
    { name: 'portrait 300x600 with user scale 0.5', stacked: false, w: 300, h: 600, scale: undefined, user: 0.5, size: [65, 130] },
  ];
  for (const t of table) {
    it(t.name, async () => {
      const { runtime } = makeRuntime({ stackedAlpha: t.stacked, createCompositor: fakeCompositor, userScale: t.user });
      expect(runtime.getScreenRect()).toBeNull();
      await runtime.load(manifest({ idle: full('idle') }, t.scale ? { scale: t.scale } : {}));
      metadata(runtime.videos[runtime.activeIdx], t.w, t.h);
      runtime.setPositionPx(100, -200);
      const [w, h] = t.size as [number, number];
      const expected = { x: 600 - w / 2, y: 600 - h, width: w, height: h, centerX: 600, topY: 600 - h };
      expect(runtime.getScreenRect()).toEqual(expected);
      runtime.setFacing(-1);
      expect(runtime.getScreenRect()).toEqual(expected);
      expect(runtime.wrapper.style.transform).toBe('translate(600px, 600px) translate(-50%, -100%) scaleX(-1)');
      expect(runtime.wrapper.style.left).toBe('0px');
    });
  }

  it('the box follows a window resize', async () => {
    const { runtime } = makeRuntime();
    await runtime.load(manifest({ idle: full('idle') }));
    runtime.setPositionPx(0, 0);
    expect(runtime.getScreenRect()?.centerX).toBe(500);
    setViewport(600, 400);
    window.dispatchEvent(new Event('resize'));
    expect(runtime.getScreenRect()).toEqual({ x: 170, y: -60, width: 260, height: 260, centerX: 300, topY: -60 });
    expect(runtime.screenBoundsPx).toEqual({ halfW: 300, halfH: 200 });
  });
});

describe('playback control and disposal', () => {
  it('draws only while a source is set, playback is on and the page is seen', async () => {
    const frames: (() => void)[] = [];
    const comp = fakeCompositor();
    const { runtime } = makeRuntime({
      stackedAlpha: true,
      createCompositor: () => comp,
      frames: { request: (cb) => { frames.push(() => cb(0)); return frames.length; }, cancel: () => { frames.length = 0; } },
    });
    expect(frames).toHaveLength(0);
    // No frame until the test says so.
    playBehaviour = () => Promise.resolve();
    await runtime.load(manifest({ idle: full('idle') }));
    let decoded = 1;
    const feed = (video: HTMLVideoElement) => {
      Object.defineProperty(video, 'readyState', { configurable: true, value: 4 });
      Object.defineProperty(video, 'videoWidth', { configurable: true, value: 256 });
      Object.defineProperty(video, 'getVideoPlaybackQuality', { configurable: true, value: () => ({ totalVideoFrames: decoded, droppedVideoFrames: 0 }) });
    };
    feed(runtime.glSource as HTMLVideoElement);
    const step = () => frames.shift()?.();
    step();
    step();
    expect(comp.draws).toBe(1);
    decoded = 2;
    step();
    expect(comp.draws).toBe(2);
    expect(runtime.presentedFrames()).toBe(2);
    const clip = `blob:cpfile://sprite_idle_smp4.mp4#${U}idle.mp4`;
    const sources = () => runtime.videos.map((v) => v.getAttribute('src'));
    // Hidden: no frame request, no source (so no pipeline), no frame texture.
    runtime.pausePlayback();
    expect(frames).toHaveLength(0);
    expect(sources()).toEqual([null, null]);
    expect(runtime.glSource).toBeNull();
    expect(comp.framesReleased).toBe(1);
    // Shown again: the poster at once, the clip as soon as it plays, and drawing again.
    runtime.resumePlayback();
    expect(visible(runtime)).toEqual([`img:cpfile://sprite_idle_poster.png#${U}idle.png`]);
    await vi.waitFor(() => expect(frames).toHaveLength(1));
    expect(sources()).toContain(clip);
    expect(visible(runtime)).toEqual([`canvas:${clip}`]);
    feed(runtime.glSource as HTMLVideoElement);
    Object.defineProperty(document, 'visibilityState', { configurable: true, value: 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
    expect(frames).toHaveLength(0);
    expect(sources()).toEqual([null, null]);
    expect(comp.framesReleased).toBe(2);
    Object.defineProperty(document, 'visibilityState', { configurable: true, value: 'visible' });
    document.dispatchEvent(new Event('visibilitychange'));
    await vi.waitFor(() => expect(frames).toHaveLength(1));
    expect(runtime.isPlayShown()).toBe(true);
    feed(runtime.glSource as HTMLVideoElement);
    // A lost context shows the poster until it comes back.
    comp.canvas.dispatchEvent(new Event('webglcontextlost', { cancelable: true }));
    await vi.waitFor(() => expect(visible(runtime)).toEqual([`img:cpfile://sprite_idle_poster.png#${U}idle.png`]));
    expect(frames).toHaveLength(0);
    comp.canvas.dispatchEvent(new Event('webglcontextrestored'));
    expect(visible(runtime)[0]).toMatch(/^canvas:/);
    // A frame that fails to upload is skipped.
    comp.drawFrame = () => { throw new Error('bad frame'); };
    decoded = 3;
    step();
    expect(frames).toHaveLength(1);
    Object.defineProperty(document, 'visibilityState', { configurable: true, value: 'visible' });
  });

  it('dispose revokes every blob URL, releases the context and removes the box', async () => {
    const revoked: string[] = [];
    const comp = fakeCompositor();
    const media = new MediaUrlProvider({ makeBlobUrl: async (a) => `blob:${a}`, revoke: (u) => revoked.push(u) });
    const { runtime, container } = makeRuntime({ stackedAlpha: true, createCompositor: () => comp, media });
    await runtime.load(manifest({ idle: full('idle'), wave: full('wave') }));
    runtime.play('wave');
    await vi.waitFor(() => expect(runtime.shownKey).toBe('wave'));
    expect(media.liveCount).toBe(2);
    runtime.dispose();
    expect(revoked.sort()).toEqual(['blob:cpfile://sprite_idle_smp4.mp4#https://media.test/idle.mp4', 'blob:cpfile://sprite_wave_smp4.mp4#https://media.test/wave.mp4']);
    expect(media.liveCount).toBe(0);
    expect(comp.released).toBe(true);
    expect(container.children).toHaveLength(0);
    expect(runtime.videos.map((v) => v.getAttribute('src'))).toEqual([null, null]);
  });
});

describe('stacked clips decoded by the page', () => {
  const FRAME_MS = 1000 / 30;
  const clipBytes = mp4Clip(bframeClip(60)).bytes;

  function decodedRuntime(read: (asset: string) => Promise<Uint8Array | null> = async () => clipBytes, warn: (...parts: unknown[]) => void = () => undefined) {
    const comp = fakeCompositor();
    const decoders = fakeDecoders();
    const timers = manualTimers();
    const { runtime } = makeRuntime({ stackedAlpha: true, createCompositor: () => comp, decoders, timers, now: timers.now, readAsset: read, warn });
    const sources = () => runtime.videos.map((v) => v.getAttribute('src'));
    // The clock moves a quarter frame at a time, the decoders answering in between, as in the web view.
    const playFor = (ms: number) => {
      for (let t = 0; t < ms; t += FRAME_MS / 4) {
        decoders.deliverAll();
        timers.run(FRAME_MS / 4);
      }
    };
    const settle = async () => {
      for (let i = 0; i < 20; i++) {
        decoders.deliverAll();
        await Promise.resolve();
        await new Promise((r) => setTimeout(r, 0));
      }
    };
    return { runtime, comp, decoders, timers: timers as ManualTimers, sources, playFor, settle };
  }

  it('plays each action by decoding it, with no video element, and closes the clip it replaces', async () => {
    const { runtime, comp, decoders, sources, playFor, settle } = decodedRuntime();
    const loading = runtime.load(manifest({ idle: full('idle'), wave: full('wave') }));
    await settle();
    await loading;
    expect(visible(runtime)).toEqual(['canvas:decoded avc1.64001f']);
    expect(sources()).toEqual([null, null]);
    playFor(1000);
    expect(comp.draws).toBeGreaterThanOrEqual(29);
    expect(runtime.presentedFrames()).toBe(comp.draws);
    runtime.play('wave');
    await settle();
    await vi.waitFor(() => expect(runtime.shownKey).toBe('wave'));
    expect(decoders.opened).toHaveLength(2);
    expect(decoders.opened[0]?.closedByClip).toBe(true);
    expect(decoders.opened[1]?.closedByClip).toBe(false);
    const before = comp.draws;
    playFor(500);
    expect(comp.draws).toBeGreaterThan(before + 10);
    runtime.dispose();
    expect(decoders.opened.every((d) => d.closedByClip)).toBe(true);
    expect(decoders.openFrames()).toBe(0);
  });

  it('reads the other actions\' clips while the sprite idles, so playing one reads nothing more', async () => {
    const reads: string[] = [];
    const { runtime, settle } = decodedRuntime(async (asset) => {
      reads.push(asset);
      return clipBytes;
    });
    const loading = runtime.load(manifest({ idle: full('idle'), wave: full('wave') }));
    await settle();
    await loading;
    await vi.waitFor(() => expect(reads).toHaveLength(2));
    runtime.play('wave');
    await settle();
    await vi.waitFor(() => expect(runtime.shownKey).toBe('wave'));
    expect(reads.map((r) => r.split('#')[0])).toEqual(['cpfile://sprite_idle_smp4.mp4', 'cpfile://sprite_wave_smp4.mp4']);
    runtime.dispose();
  });

  it('hidden, keeps no decoder, no frame and no timer; shown again, the poster stands in until the clip is back', async () => {
    const { runtime, comp, decoders, timers, sources, playFor, settle } = decodedRuntime();
    const loading = runtime.load(manifest({ idle: full('idle') }));
    await settle();
    await loading;
    playFor(200);
    runtime.pausePlayback();
    expect(decoders.opened.every((d) => d.closedByClip)).toBe(true);
    expect(decoders.openFrames()).toBe(0);
    expect(timers.pending()).toBe(0);
    expect(comp.framesReleased).toBe(1);
    expect(runtime.glSource).toBeNull();
    runtime.resumePlayback();
    expect(visible(runtime)).toEqual([`img:cpfile://sprite_idle_poster.png#${U}idle.png`]);
    await settle();
    await vi.waitFor(() => expect(visible(runtime)).toEqual(['canvas:decoded avc1.64001f']));
    expect(sources()).toEqual([null, null]);
    expect(decoders.opened).toHaveLength(2);
  });

  it('leaves a well-formed clip it cannot decode to a video element; a damaged one or one that fails shows its poster', async () => {
    const fragmented = Uint8Array.from([...mp4Clip({ sizes: [] }).bytes, ...box('moof', box('mfhd', [0, 0, 0, 0, 0, 0, 0, 1])), ...box('mdat', [1, 2, 3])]);
    const cases = [
      { name: 'another codec', read: async () => mp4Clip({ sizes: [30, 11], entry: 'hvc1' }).bytes, supported: true, fail: false, shows: 'video' },
      { name: 'fragments', read: async () => fragmented, supported: true, fail: false, shows: 'video' },
      { name: 'a codec the web view cannot decode', read: async () => clipBytes, supported: false, fail: false, shows: 'video' },
      // Cut to its first half, as an interrupted copy leaves it: "does not fit its parent".
      { name: 'a clip cut short', read: async () => clipBytes.slice(0, clipBytes.length >> 1), supported: true, fail: false, shows: 'poster' },
      { name: 'bytes that are no clip', read: async () => new Uint8Array([1, 2, 3]), supported: true, fail: false, shows: 'poster' },
      { name: 'a decoder that fails at once', read: async () => clipBytes, supported: true, fail: true, shows: 'poster' },
      { name: 'a file too large to read into the page', read: async () => null, supported: true, fail: false, shows: 'poster' },
    ];
    for (const c of cases) {
      const warnings: string[] = [];
      const { runtime, decoders, sources, settle } = decodedRuntime(c.read, (...p) => warnings.push(p.join(' ')));
      decoders.supported = c.supported;
      const loading = runtime.load(manifest({ idle: full('idle') }));
      if (c.fail) {
        await vi.waitFor(() => expect(decoders.opened).toHaveLength(1));
        decoders.opened[0]?.fail();
      }
      await settle();
      await loading;
      if (c.shows === 'video') {
        expect(sources(), c.name).toContain(`blob:cpfile://sprite_idle_smp4.mp4#${U}idle.mp4`);
        expect(visible(runtime)[0], c.name).toMatch(/^canvas:blob:/);
      } else {
        expect(visible(runtime), c.name).toEqual([`img:cpfile://sprite_idle_poster.png#${U}idle.png`]);
        expect(sources(), c.name).toEqual([null, null]);
        expect(runtime.hasClip('idle'), c.name).toBe(false);
        expect(warnings, c.name).toHaveLength(1);
      }
      runtime.dispose();
    }
  });

  it('a damaged clip without a poster fails the load, never reaching an element', async () => {
    const { runtime, sources, settle } = decodedRuntime(async () => clipBytes.slice(0, 100));
    const loading = runtime.load(manifest({ idle: { alphaMp4: `${U}idle.mp4` } }));
    const failed = expect(loading).rejects.toThrow('clip of action "idle" cannot play');
    await settle();
    await failed;
    expect(sources()).toEqual([null, null]);
  });

  it('a clip that stops decoding while it plays gives way to its poster', async () => {
    const { runtime, decoders, playFor, settle } = decodedRuntime();
    const loading = runtime.load(manifest({ idle: full('idle') }));
    await settle();
    await loading;
    playFor(200);
    decoders.opened[0]?.fail();
    await vi.waitFor(() => expect(visible(runtime)).toEqual([`img:cpfile://sprite_idle_poster.png#${U}idle.png`]));
    expect(runtime.hasClip('idle')).toBe(false);
  });

  it('a clip still starting when the next action has only a poster gives back its decoder and frames', async () => {
    const { runtime, decoders, timers, settle } = decodedRuntime();
    const loading = runtime.load(manifest({ idle: full('idle'), still: { poster: `${U}still.png` } }));
    await vi.waitFor(() => expect(decoders.opened).toHaveLength(1));
    timers.run(5000);
    await loading;
    // Its frames come just as the next action is played.
    decoders.deliverAll();
    expect(decoders.openFrames()).toBeGreaterThan(0);
    runtime.play('still');
    await vi.waitFor(() => expect(visible(runtime)).toEqual([`img:cpfile://sprite_still_poster.png#${U}still.png`]));
    expect(decoders.opened.every((d) => d.closedByClip)).toBe(true);
    expect(decoders.openFrames()).toBe(0);
    expect(timers.pending()).toBe(0);
    await settle();
    expect(visible(runtime)).toEqual([`img:cpfile://sprite_still_poster.png#${U}still.png`]);
  });

  it('a clip slow to start shows its poster meanwhile and its frames once they come', async () => {
    const { runtime, decoders, timers, settle } = decodedRuntime();
    const loading = runtime.load(manifest({ idle: full('idle') }));
    await vi.waitFor(() => expect(decoders.opened).toHaveLength(1));
    timers.run(5000);
    await loading;
    expect(visible(runtime)).toEqual([`img:cpfile://sprite_idle_poster.png#${U}idle.png`]);
    await settle();
    await vi.waitFor(() => expect(visible(runtime)).toEqual(['canvas:decoded avc1.64001f']));
  });
});

describe('blob media URLs', () => {
  it('keeps at most six idle URLs, never revokes one still attached, and revokes everything on dispose', async () => {
    const revoked: string[] = [];
    let made = 0;
    const media = new MediaUrlProvider({ makeBlobUrl: async (a) => { made += 1; return `blob:${a}`; }, revoke: (u) => revoked.push(u) });
    const held = await media.acquire('a');
    expect(await media.acquire('a')).toBe(held);
    expect(made).toBe(1);
    for (const k of ['b', 'c', 'd', 'e', 'f', 'g', 'h']) {
      await media.acquire(k);
      media.release(k);
    }
    expect(revoked).toEqual(['blob:b', 'blob:c']);
    media.release('a');
    expect(revoked).toEqual(['blob:b', 'blob:c']);
    media.release('a');
    await media.acquire('i');
    expect(revoked).toEqual(['blob:b', 'blob:c', 'blob:a']);
    media.dispose();
    expect(revoked.sort()).toEqual(['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'].map((k) => `blob:${k}`));
    await expect(media.acquire('j')).rejects.toThrow('disposed');
  });
});
