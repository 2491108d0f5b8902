// Draws the shown stacked clip on the compositor's canvas, once per new video frame, and lives through a lost context.
import type { FrameScheduler } from '../behavior/types';
import type { FrameCompositor } from './stackedCompositor';
import { canvasPixelSize, intrinsicSizeOf, type Size } from './spriteGeometry';
import { setOpacity, type FrameCallbackVideo } from './spriteElements';

export interface GlDrawLoopHooks {
  readonly frames: FrameScheduler;
  /** The sprite is alive, playing and seen: the only time a frame is asked for. */
  mayDraw(): boolean;
  /** The box's size in CSS px, which the drawing buffer follows. */
  displaySize(): Size;
  /** The context is gone and the canvas hidden. */
  onLost(): void;
  /** The context is back and the canvas shows the source again. */
  onRestored(): void;
  warnOnce(tag: string, ...parts: unknown[]): void;
}

/** A loop around the compositor the factory makes, or none when that fails or there is no WebGL. */
export function openGlDrawLoop(create: () => FrameCompositor | null, hooks: GlDrawLoopHooks): GlDrawLoop | null {
  let compositor: FrameCompositor | null = null;
  try {
    compositor = create();
  } catch {
    compositor = null;
  }
  return compositor ? new GlDrawLoop(compositor, hooks) : null;
}

export class GlDrawLoop {
  private contextReady = true;
  private shown: HTMLVideoElement | null = null;
  private disposed = false;
  private handle = 0;
  private loopKind: 'frame-callback' | 'animation-frame' | null = null;
  private loopVideo: FrameCallbackVideo | null = null;
  private lastFrameMark = -1;
  private drawn = 0;

  constructor(readonly compositor: FrameCompositor, private readonly hooks: GlDrawLoopHooks) {
    const canvas = compositor.canvas;
    canvas.addEventListener('webglcontextlost', (event) => {
      event.preventDefault();
      if (this.disposed) return;
      this.contextReady = false;
      this.stop();
      setOpacity(canvas, 0);
      hooks.onLost();
    });
    canvas.addEventListener('webglcontextrestored', () => {
      if (this.disposed || !compositor.restore()) return;
      this.contextReady = true;
      if (this.shown) {
        setOpacity(canvas, 1);
        hooks.onRestored();
        this.drawSafely(this.shown);
        this.start();
      }
    });
  }

  get canvas(): HTMLCanvasElement {
    return this.compositor.canvas;
  }

  get gl(): WebGLRenderingContext | null {
    return this.compositor.gl;
  }

  /** The context can draw. */
  get ready(): boolean {
    return this.contextReady;
  }

  /** The video whose frames the canvas shows. */
  get source(): HTMLVideoElement | null {
    return this.shown;
  }

  /** Frames drawn since the loop was made. */
  get drawnFrames(): number {
    return this.drawn;
  }

  /** Shows the video's frames on the canvas; false while the context is lost. */
  show(video: HTMLVideoElement): boolean {
    this.setSource(video);
    setOpacity(this.canvas, this.contextReady ? 1 : 0);
    return this.contextReady;
  }

  hide(): void {
    this.setSource(null);
    setOpacity(this.canvas, 0);
  }

  setSource(video: HTMLVideoElement | null): void {
    if (this.shown === video) return;
    this.stop();
    this.shown = video;
    this.lastFrameMark = -1;
    if (video) {
      this.fit(video);
      this.drawSafely(video);
      this.start();
    }
  }

  /** Sizes the drawing buffer for the shown video at the box's size. */
  fit(video: HTMLVideoElement | null): void {
    if (!video || video !== this.shown) return;
    if (video.videoWidth <= 0 || video.videoHeight <= 0) return;
    const picture = intrinsicSizeOf(video.videoWidth, video.videoHeight, true);
    const size = canvasPixelSize(this.hooks.displaySize(), window.devicePixelRatio || 1, picture);
    this.compositor.resize(size.width, size.height);
  }

  private drawSafely(video: HTMLVideoElement): void {
    if (!this.contextReady || video.readyState < 2 || video.videoWidth === 0) return;
    try {
      this.compositor.drawFrame(video);
      this.drawn += 1;
    } catch (error) {
      // One bad frame is skipped; the loop goes on.
      this.hooks.warnOnce('upload', '[SpriteRuntime] a frame could not be drawn', error);
    }
  }

  private mayRun(): boolean {
    return !this.disposed && this.contextReady && !!this.shown && this.hooks.mayDraw();
  }

  /** Draws on each new frame of the source; runs only while a source is set and the sprite may draw. */
  private start(): void {
    if (this.loopKind !== null || !this.mayRun()) return;
    const video = this.shown as FrameCallbackVideo;
    if (typeof video.requestVideoFrameCallback === 'function') {
      this.loopKind = 'frame-callback';
      this.loopVideo = video;
      const onFrame = () => {
        this.handle = 0;
        this.loopKind = null;
        this.loopVideo = null;
        if (!this.mayRun() || this.shown !== video) return;
        this.drawSafely(video);
        this.start();
      };
      this.handle = video.requestVideoFrameCallback(onFrame);
      return;
    }
    // Without frame callbacks: a new frame shows as a new decoded-frame count (or media time).
    this.loopKind = 'animation-frame';
    const tick = () => {
      this.handle = 0;
      this.loopKind = null;
      const source = this.shown;
      if (!this.mayRun() || !source) return;
      const mark = source.getVideoPlaybackQuality?.().totalVideoFrames ?? source.currentTime;
      if (mark !== this.lastFrameMark) {
        this.lastFrameMark = mark;
        this.drawSafely(source);
      }
      this.loopKind = 'animation-frame';
      this.handle = this.hooks.frames.request(tick);
    };
    this.handle = this.hooks.frames.request(tick);
  }

  stop(): void {
    if (this.loopKind === 'frame-callback') this.loopVideo?.cancelVideoFrameCallback?.(this.handle);
    else if (this.loopKind === 'animation-frame') this.hooks.frames.cancel(this.handle);
    this.loopKind = null;
    this.loopVideo = null;
    this.handle = 0;
  }

  /** Gives back the frame texture and drawing buffer while nothing is shown. */
  releaseFrames(): void {
    this.compositor.releaseFrames();
  }

  /** Gives the context back to the web view; the web view caps live contexts. */
  dispose(): void {
    this.disposed = true;
    this.setSource(null);
    this.compositor.release();
    this.contextReady = false;
  }
}
