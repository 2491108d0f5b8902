// Draws the shown stacked clip on the compositor's canvas, once per new frame, and lives through a lost context.
// The clip comes from a video element (drawn on its frame callbacks) or from the page's own decoder (drawn as
// each frame falls due).
import type { FrameScheduler } from '../scheduling';
import { DecodedClip } from './decodedClip';
import type { CompositorSource, FrameCompositor } from './stackedCompositor';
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

/** What the canvas shows: a clip decoded by the page, or a video element's frames. */
export type DrawSource = HTMLVideoElement | DecodedClip;

export class GlDrawLoop {
  private contextReady = true;
  private shown: DrawSource | null = null;
  private disposed = false;
  private handle = 0;
  private loopKind: 'frame-callback' | 'animation-frame' | 'decoded' | null = null;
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

  /** The clip whose frames the canvas shows. */
  get source(): DrawSource | null {
    return this.shown;
  }

  /** Frames drawn since the loop was made. */
  get drawnFrames(): number {
    return this.drawn;
  }

  /** Shows the clip's frames on the canvas; false while the context is lost. */
  show(source: DrawSource): boolean {
    this.setSource(source);
    setOpacity(this.canvas, this.contextReady ? 1 : 0);
    return this.contextReady;
  }

  hide(): void {
    this.setSource(null);
    setOpacity(this.canvas, 0);
  }

  setSource(source: DrawSource | null): void {
    if (this.shown === source) return;
    this.stop();
    this.shown = source;
    this.lastFrameMark = -1;
    if (source) {
      this.fit(source);
      this.drawSafely(source);
      this.start();
    }
  }

  /** Sizes the drawing buffer for the shown clip at the box's size. */
  fit(source: DrawSource | null): void {
    if (!source || source !== this.shown) return;
    const [width, height] = source instanceof DecodedClip ? [source.width, source.height] : [source.videoWidth, source.videoHeight];
    if (width <= 0 || height <= 0) return;
    const picture = intrinsicSizeOf(width, height, true);
    const size = canvasPixelSize(this.hooks.displaySize(), window.devicePixelRatio || 1, picture);
    this.compositor.resize(size.width, size.height);
  }

  // The source's present frame, if it has one to draw.
  private frameOf(source: DrawSource): CompositorSource | null {
    if (source instanceof DecodedClip) return source.currentFrame;
    return source.readyState < 2 || source.videoWidth === 0 ? null : source;
  }

  private drawSafely(source: DrawSource): void {
    const frame = this.contextReady ? this.frameOf(source) : null;
    if (!frame) return;
    try {
      this.compositor.drawFrame(frame);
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
    const shown = this.shown;
    if (shown instanceof DecodedClip) {
      // The clip keeps its own time: each frame is drawn as it falls due.
      this.loopKind = 'decoded';
      shown.onFrame = () => {
        if (this.mayRun() && this.shown === shown) this.drawSafely(shown);
      };
      shown.play();
      return;
    }
    const video = shown as FrameCallbackVideo;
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
      if (!this.mayRun() || !source || source instanceof DecodedClip) return;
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
    else if (this.loopKind === 'decoded' && this.shown instanceof DecodedClip) this.shown.onFrame = null;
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
