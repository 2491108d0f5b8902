// Draws one video sprite: a box placed by world coordinates showing the current action's clip with transparency
// (or its poster), swapping clips without a gap and reporting every change of action. Stacked clips are decoded
// by the page itself where the web view offers WebCodecs (the video elements stay for the rest): its media player
// can lock up for good while clips change on a busy machine.
import { cacheAsset, spriteCacheNamespace } from '../assetCache';
import type { ActionKey, SpriteManifest } from '../manifests';
import type { ScreenBounds, ScreenRect, SpriteRenderer } from '../behavior/types';
import { browserFrames, browserTimers, type FrameScheduler, type Timers } from '../scheduling';
import { pageDecodesStackedClips, pageUsesStackedAlpha } from './alphaMode';
import { clipOf, hasActionKey, preferredActionKey, resolveActionKey } from './actionChoice';
import { MediaUrlProvider } from './mediaUrls';
import { loadSettled, whenLoadSettled } from './mediaSettle';
import { PLAYBACK_WAIT_MS } from './playbackWait';
import { createStackedCompositor, type FrameCompositor } from './stackedCompositor';
import { openGlDrawLoop, type DrawSource, type GlDrawLoop } from './glDrawLoop';
import { DecodedClip, webCodecsDecoders, type ClipDecoders } from './decodedClip';
import type { Mp4VideoTrack } from './mp4VideoTrack';
import { DecodedClipPlayer, VideoClipPlayer, type ClipPlayer, type ClipStage, type VideoSlot } from './clipPlayers';
import { ClipReads, fetchAssetBytes, type ClipRead, type ReadBytes } from './clipReads';
import { CROSSFADE_MS, fillStyle, makeVideo, setOpacity } from './spriteElements';
import {
  DEFAULT_INTRINSIC_SIZE, displaySize, feetPointCss, intrinsicSizeOf, spriteScreenRect, type Size,
} from './spriteGeometry';

export const PRECACHE_TRIES = 3;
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

export class SpriteRuntime implements SpriteRenderer {
  static readonly CROSSFADE_MS = CROSSFADE_MS;
  static readonly PAUSE_AFTER_SWAP_MS = SpriteRuntime.CROSSFADE_MS + 30;

  readonly wrapper: HTMLDivElement;
  readonly videos: [HTMLVideoElement, HTMLVideoElement];
  readonly posterImg: HTMLImageElement;
  private loaded: SpriteManifest | null = null;
  private currentKey: ActionKey | null = null;
  private seq = 0;
  private x = 0;
  private y = 0;
  private shownAction: ActionKey | null = null;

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
  private readonly pair: [VideoSlot, VideoSlot];
  private active: VideoSlot;
  private readonly decoders: ClipDecoders | null;
  private readonly now: () => number;
  // Stacked clips read for the page's decoder; none where the page does not decode them.
  private readonly clipReads: ClipReads | null;
  // The clip on screen, and the one the newest swap is starting.
  private shown: ClipPlayer | null = null;
  private starting: ClipPlayer | null = null;
  private readonly stage: ClipStage;
  private readonly brokenClips = new Set<ActionKey>();
  private readonly warned = new Set<string>();
  private readonly pendingTimers = new Set<number>();
  private namespace: string | null = null;
  private userPaused = false;
  // Hidden: every source detached and the frame texture given back, until playback resumes.
  private mediaStopped = false;
  private laidOut: Size | null = null;
  // Frames presented by WebM elements before the one showing now.
  private retiredFrames = 0;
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
    this.now = options.now ?? (() => performance.now());
    const decoders = this.decoders;
    this.clipReads = this.stacked && decoders
      ? new ClipReads({ readBytes: options.readAsset ?? fetchAssetBytes, supports: (track) => decoders.supports(track) })
      : null;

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
    this.stage = {
      drawLoop: this.drawLoop, poster: this.posterImg, timers: this.timers,
      setIntrinsic: (size) => this.setIntrinsic(size),
      later: (ms, run) => this.later(ms, run),
    };
    container.appendChild(this.wrapper);
    window.addEventListener('resize', this.onResize);
    document.addEventListener('visibilitychange', this.onVisibility);
    this.applyLayout();
  }

  get manifest(): SpriteManifest | null {
    return this.loaded;
  }

  /** The action the latest `play` (or the load) named. */
  get current(): ActionKey | null {
    return this.currentKey;
  }

  /** The number of the latest swap. */
  get playSeq(): number {
    return this.seq;
  }

  /** The action whose clip or poster is on screen now. */
  get shownKey(): ActionKey | null {
    return this.shownAction;
  }

  get worldX(): number {
    return this.x;
  }

  get worldY(): number {
    return this.y;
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

  private makeSlot(): VideoSlot {
    const slot: VideoSlot = { video: makeVideo(), asset: null, gen: 0, owner: null };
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
      this.loaded = manifest;
      this.namespace = null;
      const first = preferredActionKey(manifest, (key) => !!clipOf(manifest.actions[key], this.stacked));
      if (first === null) throw new Error('manifest has no actions');
      const seq = ++this.seq;
      await this.swapTo(first, seq);
      if (this.disposed) return;
      // A play() during the load already named a newer action.
      if (seq === this.seq) {
        this.currentKey = first;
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
    if (!this.loaded || this.disposed) return;
    const chosen = resolveActionKey(this.loaded, key);
    if (chosen === null || chosen === this.currentKey) return;
    this.currentKey = chosen;
    this.options.onActionChange?.(chosen);
    const seq = ++this.seq;
    this.swapTo(chosen, seq).catch((error: unknown) => this.swapFailed(seq, chosen, error));
  }

  /** What the latest `play` asked for is on screen: its clip's first frame, or its poster. */
  isPlayShown(): boolean {
    return this.currentKey === null || this.shownAction === this.currentKey;
  }

  /** Frames the sprite has put on screen since it was made. */
  presentedFrames(): number {
    return (this.drawLoop?.drawnFrames ?? 0) + this.retiredFrames + (this.shown?.ownFrames ?? 0);
  }

  hasAction(key: ActionKey): boolean {
    return !!this.loaded && hasActionKey(this.loaded, key);
  }

  /** The action has a clip this runtime can play now: in its mode, with a compositor when stacked, not found broken. */
  hasClip(key: ActionKey): boolean {
    if (!this.loaded || !hasActionKey(this.loaded, key)) return false;
    if (!clipOf(this.loaded.actions[key], this.stacked)) return false;
    if (this.stacked && !this.drawLoop) return false;
    return !this.brokenClips.has(key);
  }

  private cacheNs(): string {
    if (!this.loaded) return 'sprite';
    this.namespace ??= spriteCacheNamespace(this.loaded);
    return this.namespace;
  }

  /** The asset URL of the action's clip in this mode, if it has one; a download failure rejects. */
  private resolveAlpha(key: ActionKey): Promise<string | null> {
    const known = this.resolvedAlpha.get(key);
    if (known) return known;
    const url = clipOf(this.loaded?.actions[key], this.stacked);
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
    const url = this.loaded?.actions[key]?.poster;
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
    return this.disposed || seq !== this.seq || this.mediaStopped;
  }

  private async swapTo(key: ActionKey, seq: number): Promise<void> {
    if (!this.loaded || !hasActionKey(this.loaded, key)) return;
    const clip = await this.resolveAlpha(key);
    const poster = await this.resolvePoster(key);
    if (this.stale(seq)) return;
    if (!clip || this.brokenClips.has(key)) {
      this.showPoster(key, poster);
      return;
    }
    const read = await this.readClip(clip);
    if (this.stale(seq)) return;
    if (read.kind === 'damaged') {
      this.clipBroken(key, poster, read.reason);
      return;
    }
    const player = read.kind === 'decode' ? this.decodedPlayer(read.track, read.bytes) : await this.videoPlayer(clip, poster, seq);
    if (!player) return;
    this.closePlayer(this.starting);
    this.starting = player;
    const outcome = await player.start(this.options.playbackWaitMs ?? PLAYBACK_WAIT_MS);
    if (this.stale(seq)) {
      this.closePlayer(player);
      return;
    }
    if (outcome === 'error') {
      const detail = player.failureDetail;
      this.closePlayer(player);
      this.clipBroken(key, poster, detail);
      return;
    }
    if (outcome === 'timeout') {
      this.clipStalled(key, poster);
      // Shown once it really starts, unless a newer action came first.
      void player.firstFrame().then((shown) => {
        if (shown && !this.stale(seq) && this.starting === player) this.reveal(player, key);
      });
      return;
    }
    this.reveal(player, key);
  }

  /** How the clip plays: read for the page's decoder where there is one (with the canvas), else in an element. */
  private readClip(asset: string): Promise<ClipRead> {
    if (!this.clipReads || !this.drawLoop) return Promise.resolve({ kind: 'element' });
    return this.clipReads.read(asset);
  }

  private decodedPlayer(track: Mp4VideoTrack, bytes: Uint8Array): ClipPlayer {
    const decoders = this.decoders!;
    const clip = new DecodedClip(track, bytes, { timers: this.timers, now: this.now, decoders });
    return new DecodedClipPlayer(clip, { ...this.stage, drawLoop: this.drawLoop! });
  }

  /** A player of the clip in the hidden element, or null when a newer action came while its load settled. */
  private async videoPlayer(clip: string, poster: string | null, seq: number): Promise<ClipPlayer | null> {
    const slot = this.active === this.pair[0] ? this.pair[1] : this.pair[0];
    const next = slot.video;
    // The hidden element may still be starting a clip of an action that came just before.
    await whenLoadSettled(next, this.timers);
    if (this.stale(seq)) return null;
    if (!this.stacked && poster) next.poster = poster;
    if (slot.asset === clip) {
      slot.gen += 1;
      next.currentTime = 0;
    } else {
      const blobUrl = await this.media.acquire(clip);
      if (this.stale(seq)) {
        this.media.release(clip);
        return null;
      }
      this.attachSource(slot, clip, blobUrl);
    }
    next.loop = true;
    return new VideoClipPlayer(slot, this.stage, SpriteRuntime.PAUSE_AFTER_SWAP_MS);
  }

  /** The one way a clip stops: closed, and forgotten as the starting or the shown one. */
  private closePlayer(player: ClipPlayer | null): void {
    if (!player) return;
    if (this.shown === player) {
      this.retiredFrames += player.ownFrames;
      this.shown = null;
    }
    if (this.starting === player) this.starting = null;
    player.close();
  }

  private reveal(player: ClipPlayer, key: ActionKey): void {
    if (this.starting === player) this.starting = null;
    player.play();
    this.closePlayer(this.shown);
    this.shown = player;
    this.shownAction = key;
    const slot = this.pair.find((s) => s.video === player.video);
    if (slot) this.active = slot;
    // While the page decodes, no element holds a source (so no pipeline).
    else this.releaseSlots();
    // A clip that breaks while it plays gives way to its poster.
    player.onFailure = () => {
      if (this.shown !== player || this.disposed) return;
      this.brokenClips.add(key);
      this.warnOnce(`clip:${key}`, `[SpriteRuntime] clip of action "${key}" stopped decoding, showing its poster`);
      void this.resolvePoster(key).then((p) => {
        if (this.shown === player) this.showPoster(key, p, true);
      });
    };
  }

  // The clip cannot play: its poster stands in from now on; without one the swap fails.
  private clipBroken(key: ActionKey, poster: string | null, ...detail: unknown[]): void {
    this.brokenClips.add(key);
    this.warnOnce(`clip:${key}`, `[SpriteRuntime] clip of action "${key}" cannot play, showing its poster`, ...detail);
    if (!poster) throw new Error(`clip of action "${key}" cannot play`);
    this.showPoster(key, poster);
  }

  // The clip has not started within the bound: its poster shows meanwhile, the clip still starting.
  private clipStalled(key: ActionKey, poster: string | null): void {
    this.warnOnce(`stall:${key}`, `[SpriteRuntime] clip of action "${key}" has not started, showing its poster meanwhile`);
    if (poster) this.showPoster(key, poster, true);
  }

  // The newest swap failed: report again the action that is really on screen.
  private swapFailed(seq: number, key: ActionKey, error: unknown): void {
    if (this.stale(seq)) return;
    this.warnOnce(`swap:${key}`, `[SpriteRuntime] action "${key}" could not be shown`, error);
    if (this.shownAction !== null && this.currentKey !== this.shownAction) {
      this.currentKey = this.shownAction;
      this.options.onActionChange?.(this.shownAction);
    }
  }

  /** Only the action's poster shows (nothing without one); `keepStarting`: a clip still starting may show later. */
  private showPoster(key: ActionKey, poster: string | null, keepStarting = false): void {
    this.closePlayer(this.shown);
    if (!keepStarting) this.closePlayer(this.starting);
    this.drawLoop?.hide();
    this.releaseSlots();
    if (poster) {
      if (this.posterImg.getAttribute('src') !== poster) this.posterImg.src = poster;
      setOpacity(this.posterImg, 1);
    } else {
      setOpacity(this.posterImg, 0);
    }
    this.shownAction = key;
  }

  /** Every element not starting a clip gives its source back. */
  private releaseSlots(): void {
    for (const slot of this.pair) {
      setOpacity(slot.video, 0);
      if (slot.video !== this.starting?.video) this.detachSource(slot);
    }
  }

  private attachSource(slot: VideoSlot, asset: string, blobUrl: string): void {
    const previous = slot.asset;
    slot.gen += 1;
    slot.video.src = blobUrl;
    slot.asset = asset;
    if (previous !== null) this.media.release(previous);
  }

  private detachSource(slot: VideoSlot): void {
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

  private resetSource(slot: VideoSlot): void {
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
    const keys = Object.keys(this.loaded?.actions ?? {});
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
        if (clip && !this.disposed) await this.readClip(clip).catch(() => undefined);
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
    const key = this.shownAction;
    if (key === null) return;
    void this.resolvePoster(key).then((poster) => {
      if (this.disposed || this.glReady || this.shownAction !== key || !poster) return;
      if (this.posterImg.getAttribute('src') !== poster) this.posterImg.src = poster;
      setOpacity(this.posterImg, 1);
    });
  }

  // ---- layout

  private displaySize(): Size {
    return displaySize({ width: this.intrinsicW, height: this.intrinsicH }, this.loaded?.scale, this.userScale);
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
    const feet = feetPointCss(this.x, this.y, halfW, halfH);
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
    this.x = x;
    this.y = y;
    this.applyLayout();
  }

  setUserScale(factor: number): void {
    this.userScale = factor;
    this.applyLayout();
  }

  getScreenRect(): ScreenRect | null {
    if (!this.loaded) return null;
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
    if (this.mediaStopped) return;
    // A swap still under way is dropped from here on; the current action starts again on show.
    this.mediaStopped = true;
    this.drawLoop?.setSource(null);
    this.closePlayers();
    for (const slot of this.pair) this.detachSource(slot);
    this.drawLoop?.releaseFrames();
  }

  private resumeMedia(): void {
    if (this.disposed || this.userPaused || document.visibilityState === 'hidden' || !this.mediaStopped) return;
    this.mediaStopped = false;
    const key = this.currentKey ?? this.shownAction;
    if (key === null) return;
    // The poster stands in until the clip's first frame shows again.
    const poster = this.resolvedPoster.get(key) ?? null;
    if (poster) this.showPoster(key, poster);
    const seq = ++this.seq;
    this.swapTo(key, seq).catch((error: unknown) => this.swapFailed(seq, key, error));
  }

  // A hidden page decodes nothing: the web view leaves a canvas's source video running by itself.
  private visibilityChanged(): void {
    if (document.visibilityState === 'hidden') this.stopMedia();
    else this.resumeMedia();
  }

  private closePlayers(): void {
    this.closePlayer(this.starting);
    this.closePlayer(this.shown);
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
    this.closePlayers();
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
