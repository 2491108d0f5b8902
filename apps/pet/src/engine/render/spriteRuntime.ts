// Draws one video sprite: a box placed by world coordinates showing the current action's clip with transparency
// (or its poster), swapping clips without a gap and reporting every change of action. Stacked clips are decoded
// by the page itself where the web view offers WebCodecs (the video elements stay for the rest): its media player
// can lock up for good while clips change on a busy machine.
import { cacheAsset, spriteCacheNamespace } from '../assetCache';
import type { ActionKey, SpriteManifest } from '../manifests';
import type { FrameScheduler, ScreenBounds, ScreenRect, SpriteRenderer, Timers } from '../behavior/types';
import { pageDecodesStackedClips, pageUsesStackedAlpha } from './alphaMode';
import { clipOf, hasActionKey, preferredActionKey, resolveActionKey } from './actionChoice';
import { MediaUrlProvider } from './mediaUrls';
import { loadSettled, whenLoadSettled } from './mediaSettle';
import { PLAYBACK_WAIT_MS, startPlayback } from './playbackWait';
import { createStackedCompositor, type FrameCompositor } from './stackedCompositor';
import { openGlDrawLoop, type DrawSource, type GlDrawLoop } from './glDrawLoop';
import { DecodedClip, webCodecsDecoders, type ClipDecoders } from './decodedClip';
import { ClipReads, fetchAssetBytes, type ClipRead, type ClipTrack, type ReadBytes } from './clipReads';
import { CROSSFADE_MS, fillStyle, makeVideo, setOpacity } from './spriteElements';
import {
  DEFAULT_INTRINSIC_SIZE, displaySize, feetPointCss, intrinsicSizeOf, spriteScreenRect, type Size,
} from './spriteGeometry';

export const PRECACHE_TRIES = 3;
const HAVE_FUTURE_DATA = 3;
export const PRECACHE_WAITS_MS = [500, 1000] as const;

export interface SpriteRuntimeOptions {
  userScale?: number;
  onReady?: () => void;
  onError?: (error: unknown) => void;
  onActionChange?: (key: ActionKey) => void;
  /** Which clips this runtime plays; the page's rule unless a test or preview says otherwise. */
  stackedAlpha?: boolean;
  createCompositor?: () => FrameCompositor | null;
  fetchAsset?: (url: string, key: string, ext: string) => Promise<string>;
  media?: MediaUrlProvider;
  timers?: Timers;
  frames?: FrameScheduler;
  playbackWaitMs?: number;
  warn?: (...parts: unknown[]) => void;
  /** Decoders for stacked clips; the web view's WebCodecs by default, null for the video elements. */
  decoders?: ClipDecoders | null;
  /** Reads a cached file's bytes, for clips decoded by the page; null when it is larger than the limit. */
  readAsset?: ReadBytes;
  /** A steady clock in ms, for the decoded clips' timing. */
  now?: () => number;
}

/** One of the two video elements and the clip it holds. */
interface Slot {
  readonly video: HTMLVideoElement;
  /** The asset URL whose blob: URL is attached, if any. */
  asset: string | null;
  /** Bumped by every change of the element's source, so a reset deferred until its load settles knows it is outdated. */
  gen: number;
}

/** Frames an element has put on screen so far. */
function presented(video: HTMLVideoElement): number {
  const q = video.getVideoPlaybackQuality?.();
  return q ? q.totalVideoFrames - q.droppedVideoFrames : 0;
}

export const browserTimers: Timers = {
  setTimeout: (cb, ms) => window.setTimeout(cb, ms),
  clearTimeout: (handle) => window.clearTimeout(handle),
};

const browserFrames: FrameScheduler = {
  request: (cb) => window.requestAnimationFrame(cb),
  cancel: (handle) => window.cancelAnimationFrame(handle),
};

export class SpriteRuntime implements SpriteRenderer {
  static readonly CROSSFADE_MS = CROSSFADE_MS;
  static readonly PAUSE_AFTER_SWAP_MS = SpriteRuntime.CROSSFADE_MS + 30;

  readonly wrapper: HTMLDivElement;
  readonly videos: [HTMLVideoElement, HTMLVideoElement];
  readonly posterImg: HTMLImageElement;
  manifest: SpriteManifest | null = null;
  current: ActionKey | null = null;
  playSeq = 0;
  worldX = 0;
  worldY = 0;
  /** The action whose clip or poster is on screen now. */
  shownKey: ActionKey | null = null;

  private userScale: number;
  private readonly resolvedAlpha = new Map<ActionKey, Promise<string>>();
  private readonly resolvedPoster = new Map<ActionKey, string>();
  private readonly posterJobs = new Map<ActionKey, Promise<string | null>>();
  private disposed = false;
  private intrinsicW: number = DEFAULT_INTRINSIC_SIZE.width;
  private intrinsicH: number = DEFAULT_INTRINSIC_SIZE.height;
  private facing: 1 | -1 = 1;
  private centerXcss = 0;
  private feetYcss = 0;
  private readonly stacked: boolean;
  // Stacked clips only: the canvas the compositor draws them on.
  private readonly drawLoop: GlDrawLoop | null = null;
  private readonly media: MediaUrlProvider;
  private readonly timers: Timers;
  private readonly frames: FrameScheduler;
  private readonly fetchAsset: (url: string, key: string, ext: string) => Promise<string>;
  private readonly warn: (...parts: unknown[]) => void;
  private readonly pair: [Slot, Slot];
  private active: Slot;
  private readonly decoders: ClipDecoders | null;
  private readonly now: () => number;
  // Stacked clips read for decoding, by asset URL.
  private readonly clipReads: ClipReads | null;
  // The decoded clip on the canvas, and the one the newest swap is starting.
  private shownClip: DecodedClip | null = null;
  private startingClip: DecodedClip | null = null;
  private readonly brokenClips = new Set<ActionKey>();
  private readonly warned = new Set<string>();
  private readonly pendingTimers = new Set<number>();
  private namespace: string | null = null;
  private userPaused = false;
  // Hidden: every source detached and the frame texture given back, until playback resumes.
  private mediaStopped = false;
  private laidOut: Size | null = null;
  // Frames presented by WebM elements before the one showing now.
  private webmFrames = 0;
  private shownFrameBase: { video: HTMLVideoElement; base: number } | null = null;
  private readonly onResize = () => this.applyLayout();
  private readonly onVisibility = () => this.visibilityChanged();

  constructor(private readonly container: HTMLElement, readonly options: SpriteRuntimeOptions = {}) {
    this.userScale = options.userScale ?? 1;
    this.stacked = options.stackedAlpha ?? pageUsesStackedAlpha();
    this.media = options.media ?? new MediaUrlProvider();
    this.timers = options.timers ?? browserTimers;
    this.frames = options.frames ?? browserFrames;
    this.fetchAsset = options.fetchAsset ?? ((url, key, ext) => cacheAsset(url, key, ext));
    this.warn = options.warn ?? ((...parts) => console.warn(...parts));
    this.decoders = options.decoders !== undefined ? options.decoders : pageDecodesStackedClips() ? webCodecsDecoders() : null;
    const decoders = this.decoders;
    this.clipReads = decoders
      ? new ClipReads({ readBytes: options.readAsset ?? fetchAssetBytes, supports: (track) => decoders.supports(track) })
      : null;
    this.now = options.now ?? (() => performance.now());

    this.wrapper = document.createElement('div');
    Object.assign(this.wrapper.style, {
      position: 'absolute', left: '0px', top: '0px', transformOrigin: 'bottom center', pointerEvents: 'none',
      willChange: 'left, top, transform',
    });
    this.posterImg = document.createElement('img');
    this.posterImg.alt = '';
    this.posterImg.draggable = false;
    fillStyle(this.posterImg, true);
    this.pair = [this.makeSlot(), this.makeSlot()];
    this.active = this.pair[0];
    this.videos = [this.pair[0].video, this.pair[1].video];
    this.wrapper.append(this.posterImg, ...this.videos);
    this.posterImg.addEventListener('load', () => {
      if (this.posterImg.naturalWidth > 0 && this.posterImg.naturalHeight > 0) {
        this.setIntrinsic({ width: this.posterImg.naturalWidth, height: this.posterImg.naturalHeight });
      }
    });
    if (this.stacked) this.drawLoop = this.openDrawLoop(options.createCompositor ?? (() => createStackedCompositor()));
    container.appendChild(this.wrapper);
    window.addEventListener('resize', this.onResize);
    document.addEventListener('visibilitychange', this.onVisibility);
    this.applyLayout();
  }

  get screenBoundsPx(): ScreenBounds {
    return { halfW: window.innerWidth / 2, halfH: window.innerHeight / 2 };
  }

  // Read by the page checks in the real window.
  get compositor(): FrameCompositor | null {
    return this.drawLoop?.compositor ?? null;
  }

  get gl(): WebGLRenderingContext | null {
    return this.drawLoop?.gl ?? null;
  }

  get glCanvas(): HTMLCanvasElement | null {
    return this.drawLoop?.canvas ?? null;
  }

  get glReady(): boolean {
    return this.drawLoop?.ready ?? false;
  }

  /** What the canvas shows: a clip the page decodes, or a video element. */
  get glSource(): DrawSource | null {
    return this.drawLoop?.source ?? null;
  }

  /** Index of the video that shows. */
  get activeIdx(): 0 | 1 {
    return this.active === this.pair[1] ? 1 : 0;
  }

  private makeSlot(): Slot {
    const slot: Slot = { video: makeVideo(), asset: null, gen: 0 };
    const video = slot.video;
    video.addEventListener('loadedmetadata', () => {
      if (video.videoWidth > 0 && video.videoHeight > 0) {
        this.setIntrinsic(intrinsicSizeOf(video.videoWidth, video.videoHeight, this.stacked));
        this.drawLoop?.fit(video);
      }
    });
    return slot;
  }

  // ---- loading and playing

  async load(manifest: SpriteManifest): Promise<void> {
    try {
      this.manifest = manifest;
      this.namespace = null;
      const first = preferredActionKey(manifest, (key) => !!clipOf(manifest.actions[key], this.stacked));
      if (first === null) throw new Error('manifest has no actions');
      const seq = ++this.playSeq;
      await this.swapTo(first, seq);
      if (this.disposed) return;
      // A play() during the load already named a newer action.
      if (seq === this.playSeq) {
        this.current = first;
        this.options.onActionChange?.(first);
      }
      this.applyLayout();
      this.options.onReady?.();
      void this.precacheRest(first);
    } catch (error) {
      this.options.onError?.(error);
      throw error;
    }
  }

  play(key: ActionKey, _fadeSeconds = 0.25): void {
    if (!this.manifest || this.disposed) return;
    const chosen = resolveActionKey(this.manifest, key);
    if (chosen === null || chosen === this.current) return;
    this.current = chosen;
    this.options.onActionChange?.(chosen);
    const seq = ++this.playSeq;
    this.swapTo(chosen, seq).catch((error: unknown) => this.swapFailed(seq, chosen, error));
  }

  /** What the latest `play` asked for is on screen: its clip's first frame, or its poster. */
  isPlayShown(): boolean {
    return this.current === null || this.shownKey === this.current;
  }

  /** Frames the sprite has put on screen since it was made. */
  presentedFrames(): number {
    const shown = this.shownFrameBase;
    return (this.drawLoop?.drawnFrames ?? 0) + this.webmFrames + (shown ? presented(shown.video) - shown.base : 0);
  }

  hasAction(key: ActionKey): boolean {
    return !!this.manifest && hasActionKey(this.manifest, key);
  }

  /** The action has a clip this runtime can play now: in its mode, with a compositor when stacked, not found broken. */
  hasClip(key: ActionKey): boolean {
    if (!this.manifest || !hasActionKey(this.manifest, key)) return false;
    if (!clipOf(this.manifest.actions[key], this.stacked)) return false;
    if (this.stacked && !this.drawLoop) return false;
    return !this.brokenClips.has(key);
  }

  private cacheNs(): string {
    if (!this.manifest) return 'sprite';
    this.namespace ??= spriteCacheNamespace(this.manifest);
    return this.namespace;
  }

  /** The asset URL of the action's clip in this mode, if it has one; a download failure rejects. */
  private resolveAlpha(key: ActionKey): Promise<string | null> {
    const known = this.resolvedAlpha.get(key);
    if (known) return known;
    const url = clipOf(this.manifest?.actions[key], this.stacked);
    if (!url) return Promise.resolve(null);
    if (this.stacked && !this.drawLoop) return Promise.resolve(null);
    const ns = this.cacheNs();
    const job = this.stacked ? this.fetchAsset(url, `${ns}_${key}_smp4`, 'mp4') : this.fetchAsset(url, `${ns}_${key}`, 'webm');
    // Only found URLs are remembered: a failed download is tried again on the next call.
    this.resolvedAlpha.set(key, job);
    job.catch(() => {
      if (this.resolvedAlpha.get(key) === job) this.resolvedAlpha.delete(key);
    });
    return job;
  }

  /** The poster's asset URL; one download per action at a time, a failure gives none and is tried again later. */
  private resolvePoster(key: ActionKey): Promise<string | null> {
    const known = this.resolvedPoster.get(key);
    if (known) return Promise.resolve(known);
    const url = this.manifest?.actions[key]?.poster;
    if (typeof url !== 'string' || url === '') return Promise.resolve(null);
    let job = this.posterJobs.get(key);
    if (!job) {
      job = this.fetchAsset(url, `${this.cacheNs()}_${key}_poster`, 'png').then(
        (asset) => {
          this.resolvedPoster.set(key, asset);
          return asset;
        },
        () => null,
      ).finally(() => this.posterJobs.delete(key));
      this.posterJobs.set(key, job);
    }
    return job;
  }

  private stale(seq: number): boolean {
    return this.disposed || seq !== this.playSeq || this.mediaStopped;
  }

  private async swapTo(key: ActionKey, seq: number): Promise<void> {
    if (!this.manifest || !hasActionKey(this.manifest, key)) return;
    const clip = await this.resolveAlpha(key);
    const poster = await this.resolvePoster(key);
    if (this.stale(seq)) return;
    if (!clip || this.brokenClips.has(key)) {
      this.showPosterOnly(poster);
      this.shownKey = key;
      return;
    }
    const read = await this.clipTrack(clip);
    if (this.stale(seq)) return;
    if (typeof read === 'object' && 'refused' in read) return this.clipBroken(key, poster, read.refused);
    if (read !== 'element') return this.swapToDecoded(key, seq, read, poster);
    const slot = this.active === this.pair[0] ? this.pair[1] : this.pair[0];
    const next = slot.video;
    // The hidden element may still be starting a clip of an action that came just before.
    await whenLoadSettled(next, this.timers);
    if (this.stale(seq)) return;
    if (!this.stacked && poster) next.poster = poster;
    if (slot.asset === clip) {
      slot.gen += 1;
      next.currentTime = 0;
    } else {
      const blobUrl = await this.media.acquire(clip);
      if (this.stale(seq)) {
        this.media.release(clip);
        return;
      }
      this.attachSource(slot, clip, blobUrl);
    }
    next.loop = true;
    const outcome = await startPlayback(next, this.timers, this.options.playbackWaitMs ?? PLAYBACK_WAIT_MS);
    if (this.stale(seq)) {
      // Hidden meanwhile: nothing may go on decoding unseen.
      if (this.mediaStopped && !this.disposed) this.detachSource(slot);
      return;
    }
    if (outcome === 'error') {
      this.detachSource(slot);
      this.clipBroken(key, poster, next.error?.message ?? '');
      return;
    }
    if (outcome === 'timeout') {
      this.clipStalled(key, poster, slot);
      // Shown as soon as it really starts, unless a newer action came first; it may have started just now.
      const showStarted = () => {
        if (this.stale(seq)) return;
        this.reveal(slot);
        this.shownKey = key;
      };
      if (!next.paused && next.readyState >= HAVE_FUTURE_DATA) showStarted();
      else next.addEventListener('playing', showStarted, { once: true });
      return;
    }
    this.reveal(slot);
    this.shownKey = key;
  }

  /** The clip read for the page's decoder, or "element" when a video element must play it (no decoder here, no
   *  drawing loop, or a file the decoder does not take). A file that cannot be read rejects. */
  private clipTrack(asset: string): Promise<ClipRead> {
    if (!this.stacked || !this.drawLoop || !this.clipReads) return Promise.resolve('element');
    return this.clipReads.read(asset);
  }

  private async swapToDecoded(key: ActionKey, seq: number, decodable: ClipTrack, poster: string | null): Promise<void> {
    const clip = new DecodedClip(decodable.track, decodable.bytes, { timers: this.timers, now: this.now, decoders: this.decoders! });
    this.startingClip?.close();
    this.startingClip = clip;
    const outcome = await clip.start(this.options.playbackWaitMs ?? PLAYBACK_WAIT_MS);
    if (this.stale(seq)) {
      this.dropStarting(clip);
      return;
    }
    if (outcome === 'error') {
      this.dropStarting(clip);
      this.clipBroken(key, poster);
      return;
    }
    if (outcome === 'timeout') {
      this.clipStalled(key, poster);
      // Shown once its first frame is there, unless a newer action came first.
      void clip.firstFrame().then((shown) => {
        if (shown && !this.stale(seq) && this.startingClip === clip) this.revealDecoded(clip, key);
      });
      return;
    }
    this.revealDecoded(clip, key);
  }

  private dropStarting(clip: DecodedClip): void {
    clip.close();
    if (this.startingClip === clip) this.startingClip = null;
  }

  private revealDecoded(clip: DecodedClip, key: ActionKey): void {
    const former = this.shownClip;
    this.startingClip = null;
    this.shownClip = clip;
    this.countShownFrames(null);
    this.setIntrinsic(intrinsicSizeOf(clip.track.width, clip.track.height, true));
    const drawn = this.drawLoop?.show(clip) ?? false;
    setOpacity(this.posterImg, drawn ? 0 : 1);
    for (const slot of this.pair) {
      setOpacity(slot.video, 0);
      this.detachSource(slot);
    }
    former?.close();
    // A clip that breaks while it plays gives way to its poster.
    clip.onFailure = () => {
      if (this.shownClip !== clip || this.disposed) return;
      this.brokenClips.add(key);
      this.warnOnce(`clip:${key}`, `[SpriteRuntime] clip of action "${key}" stopped decoding, showing its poster`);
      void this.resolvePoster(key).then((p) => {
        if (this.shownClip === clip) this.showPosterOnly(p);
      });
    };
    this.shownKey = key;
  }

  private closeDecodedClips(): void {
    this.shownClip?.close();
    this.startingClip?.close();
    this.shownClip = null;
    this.startingClip = null;
  }

  // The clip cannot play: its poster stands in from now on; without one the swap fails.
  private clipBroken(key: ActionKey, poster: string | null, ...detail: unknown[]): void {
    this.brokenClips.add(key);
    this.warnOnce(`clip:${key}`, `[SpriteRuntime] clip of action "${key}" cannot play, showing its poster`, ...detail);
    if (!poster) throw new Error(`clip of action "${key}" cannot play`);
    this.showPosterOnly(poster);
    this.shownKey = key;
  }

  // The clip has not started within the bound: its poster shows meanwhile (`keep` is the element still starting it).
  private clipStalled(key: ActionKey, poster: string | null, keep?: Slot): void {
    this.warnOnce(`stall:${key}`, `[SpriteRuntime] clip of action "${key}" has not started, showing its poster meanwhile`);
    if (poster) {
      this.showPosterOnly(poster, keep);
      this.shownKey = key;
    }
  }

  // The newest swap failed: report again the action that is really on screen.
  private swapFailed(seq: number, key: ActionKey, error: unknown): void {
    if (this.stale(seq)) return;
    this.warnOnce(`swap:${key}`, `[SpriteRuntime] action "${key}" could not be shown`, error);
    if (this.shownKey !== null && this.current !== this.shownKey) {
      this.current = this.shownKey;
      this.options.onActionChange?.(this.shownKey);
    }
  }

  private reveal(slot: Slot): void {
    const former = this.active;
    const next = slot.video;
    this.countShownFrames(null);
    this.closeDecodedClips();
    if (this.drawLoop) {
      const drawn = this.drawLoop.show(next);
      setOpacity(this.posterImg, drawn ? 0 : 1);
      for (const other of this.pair) setOpacity(other.video, 0);
    } else {
      setOpacity(this.posterImg, 0);
      setOpacity(next, 1);
      setOpacity(former.video, 0);
      this.countShownFrames(next);
    }
    this.active = slot;
    if (former !== slot) {
      this.later(SpriteRuntime.PAUSE_AFTER_SWAP_MS, () => {
        if (this.active !== former) former.video.pause();
      });
    }
  }

  // WebM frames are counted by the element that presents them, from the moment it shows.
  private countShownFrames(video: HTMLVideoElement | null): void {
    const shown = this.shownFrameBase;
    if (shown) this.webmFrames += presented(shown.video) - shown.base;
    this.shownFrameBase = video ? { video, base: presented(video) } : null;
  }

  // Only the poster shows (or nothing without one); `keep` keeps a video that may still start.
  private showPosterOnly(poster: string | null, keep?: Slot): void {
    this.countShownFrames(null);
    this.drawLoop?.hide();
    this.shownClip?.close();
    this.shownClip = null;
    for (const slot of this.pair) {
      setOpacity(slot.video, 0);
      if (slot !== keep) this.detachSource(slot);
    }
    if (poster) {
      if (this.posterImg.getAttribute('src') !== poster) this.posterImg.src = poster;
      setOpacity(this.posterImg, 1);
    } else {
      setOpacity(this.posterImg, 0);
    }
  }

  private attachSource(slot: Slot, asset: string, blobUrl: string): void {
    const previous = slot.asset;
    slot.gen += 1;
    slot.video.src = blobUrl;
    slot.asset = asset;
    if (previous !== null) this.media.release(previous);
  }

  private detachSource(slot: Slot): void {
    const video = slot.video;
    if (slot.asset === null && !video.getAttribute('src')) return;
    const gen = ++slot.gen;
    if (!loadSettled(video)) {
      // Reset once its load settles, unless it has been given a new source by then; hidden, it does not play.
      try {
        video.pause();
      } catch {
        // Pausing is only a saving.
      }
      void whenLoadSettled(video, this.timers).then(() => {
        if (slot.gen === gen) this.resetSource(slot);
      });
      return;
    }
    this.resetSource(slot);
  }

  private resetSource(slot: Slot): void {
    const video = slot.video;
    const asset = slot.asset;
    try {
      video.pause();
      video.removeAttribute('src');
      video.removeAttribute('poster');
      video.load();
    } catch {
      // A reset that fails leaves an element nobody shows.
    }
    slot.asset = null;
    if (asset !== null) this.media.release(asset);
  }

  private async precacheRest(first: ActionKey): Promise<void> {
    const keys = Object.keys(this.manifest?.actions ?? {});
    for (const key of keys) {
      if (this.disposed) return;
      if (key !== first) await this.precacheOne(key);
    }
  }

  private async precacheOne(key: ActionKey): Promise<void> {
    for (let attempt = 0; attempt < PRECACHE_TRIES; attempt++) {
      if (this.disposed) return;
      try {
        const clip = await this.resolveAlpha(key);
        await this.resolvePoster(key);
        // Read for the page's decoder now, in slices while the sprite idles, not when the action first plays.
        if (clip && !this.disposed) await this.clipTrack(clip).catch(() => undefined);
        return;
      } catch {
        const wait = PRECACHE_WAITS_MS[attempt];
        if (wait !== undefined) await this.delay(wait);
      }
    }
  }

  private delay(ms: number): Promise<void> {
    return new Promise((resolve) => this.later(ms, resolve, true));
  }

  private later(ms: number, run: () => void, evenIfDisposed = false): void {
    const handle = this.timers.setTimeout(() => {
      this.pendingTimers.delete(handle);
      if (!this.disposed || evenIfDisposed) run();
    }, ms);
    this.pendingTimers.add(handle);
  }

  // ---- compositor

  private openDrawLoop(create: () => FrameCompositor | null): GlDrawLoop | null {
    const loop = openGlDrawLoop(create, {
      frames: this.frames,
      mayDraw: () => !this.disposed && !this.userPaused && !this.mediaStopped && document.visibilityState !== 'hidden',
      displaySize: () => this.displaySize(),
      onLost: () => this.showLostContextPoster(),
      onRestored: () => setOpacity(this.posterImg, 0),
      warnOnce: (tag, ...parts) => this.warnOnce(tag, ...parts),
    });
    if (!loop) return null;
    fillStyle(loop.canvas, false);
    // The videos are only frame sources here: never laid out, still decoding and announcing frames.
    for (const slot of this.pair) slot.video.style.display = 'none';
    this.wrapper.appendChild(loop.canvas);
    return loop;
  }

  private showLostContextPoster(): void {
    const key = this.shownKey;
    if (key === null) return;
    void this.resolvePoster(key).then((poster) => {
      if (this.disposed || this.glReady || this.shownKey !== key || !poster) return;
      if (this.posterImg.getAttribute('src') !== poster) this.posterImg.src = poster;
      setOpacity(this.posterImg, 1);
    });
  }

  // ---- layout

  private displaySize(): Size {
    return displaySize({ width: this.intrinsicW, height: this.intrinsicH }, this.manifest?.scale, this.userScale);
  }

  private setIntrinsic(size: Size): void {
    this.intrinsicW = size.width;
    this.intrinsicH = size.height;
    this.applyLayout();
  }

  /** Moves the box with a transform only: walking never re-lays out the page. */
  private applyLayout(): void {
    if (this.disposed) return;
    const { halfW, halfH } = this.screenBoundsPx;
    const feet = feetPointCss(this.worldX, this.worldY, halfW, halfH);
    this.centerXcss = feet.x;
    this.feetYcss = feet.y;
    const size = this.displaySize();
    if (!this.laidOut || this.laidOut.width !== size.width || this.laidOut.height !== size.height) {
      this.laidOut = size;
      this.wrapper.style.width = `${size.width}px`;
      this.wrapper.style.height = `${size.height}px`;
      this.drawLoop?.fit(this.glSource);
    }
    this.wrapper.style.transform = `translate(${feet.x}px, ${feet.y}px) translate(-50%, -100%) scaleX(${this.facing})`;
  }

  setFacing(sign: number): void {
    const facing = sign >= 0 ? 1 : -1;
    if (facing === this.facing) return;
    this.facing = facing;
    this.applyLayout();
  }

  setPositionPx(x: number, y: number): void {
    this.worldX = x;
    this.worldY = y;
    this.applyLayout();
  }

  setUserScale(factor: number): void {
    this.userScale = factor;
    this.applyLayout();
  }

  getScreenRect(): ScreenRect | null {
    if (!this.manifest) return null;
    return spriteScreenRect(this.centerXcss, this.feetYcss, this.displaySize());
  }

  // ---- playback control

  pausePlayback(): void {
    this.userPaused = true;
    this.stopMedia();
  }

  resumePlayback(): void {
    this.userPaused = false;
    this.resumeMedia();
  }

  // Nobody sees the sprite: no element decodes or holds a pipeline, and the frame texture is given back.
  private stopMedia(): void {
    if (this.disposed) return;
    this.drawLoop?.stop();
    this.countShownFrames(null);
    if (this.mediaStopped) return;
    // A swap still under way is dropped from here on; the current action starts again on show.
    this.mediaStopped = true;
    this.drawLoop?.setSource(null);
    this.closeDecodedClips();
    for (const slot of this.pair) this.detachSource(slot);
    this.drawLoop?.releaseFrames();
  }

  private resumeMedia(): void {
    if (this.disposed || this.userPaused || document.visibilityState === 'hidden' || !this.mediaStopped) return;
    this.mediaStopped = false;
    const key = this.current ?? this.shownKey;
    if (key === null) return;
    // The poster stands in until the clip's first frame shows again.
    const poster = this.resolvedPoster.get(key) ?? null;
    if (poster) this.showPosterOnly(poster);
    const seq = ++this.playSeq;
    this.swapTo(key, seq).catch((error: unknown) => this.swapFailed(seq, key, error));
  }

  // A hidden page decodes nothing: the web view leaves a canvas's source video running by itself.
  private visibilityChanged(): void {
    if (document.visibilityState === 'hidden') this.stopMedia();
    else this.resumeMedia();
  }

  private warnOnce(tag: string, ...parts: unknown[]): void {
    if (this.warned.has(tag)) return;
    this.warned.add(tag);
    this.warn(...parts);
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.drawLoop?.setSource(null);
    this.closeDecodedClips();
    this.clipReads?.clear();
    window.removeEventListener('resize', this.onResize);
    document.removeEventListener('visibilitychange', this.onVisibility);
    for (const handle of this.pendingTimers) this.timers.clearTimeout(handle);
    this.pendingTimers.clear();
    for (const slot of this.pair) this.detachSource(slot);
    try {
      this.posterImg.removeAttribute('src');
    } catch {
      // Nothing to free.
    }
    // The web view caps live contexts and keeps blob bytes until revoked: give both back now.
    this.drawLoop?.dispose();
    this.media.dispose();
    if (this.wrapper.parentNode === this.container) this.container.removeChild(this.wrapper);
  }
}
