// The two ways a sprite plays a clip, behind one player: started within a bound, put on screen once its first frame
// is there, closed when it gives way. A video element plays WebM clips and the stacked clips the page does not
// decode; the page's own decoder plays the rest.
import type { Timers } from '../scheduling';
import { DecodedClip, type ClipStart } from './decodedClip';
import type { GlDrawLoop } from './glDrawLoop';
import { startPlayback } from './playbackWait';
import { setOpacity } from './spriteElements';
import { intrinsicSizeOf, type Size } from './spriteGeometry';

export type { ClipStart };

export interface ClipPlayer {
  /** "playing" once the first frame is there, "error" when the clip cannot play, "timeout" when neither comes
   *  within the bound (the clip goes on starting). */
  start(boundMs: number): Promise<ClipStart>;
  /** After a timeout: true once the clip really plays, false if it fails or is closed first. */
  firstFrame(): Promise<boolean>;
  /** Puts the clip on screen over the poster, in place of what showed. */
  play(): void;
  /** Stops the clip for good and gives back what it holds. */
  close(): void;
  /** Called once when the clip breaks while it plays. */
  onFailure: (() => void) | null;
  /** The element playing the clip, if one does. */
  readonly video: HTMLVideoElement | null;
  /** Frames it put on screen itself (a video element shown without the canvas); the canvas counts its own. */
  readonly ownFrames: number;
  /** What went wrong, for the warning, after "error". */
  readonly failureDetail: string;
}

/** What a player shows its clip with. */
export interface ClipStage {
  /** The canvas of stacked clips; null in alpha-channel mode. */
  readonly drawLoop: GlDrawLoop | null;
  readonly poster: HTMLImageElement;
  readonly timers: Timers;
  setIntrinsic(size: Size): void;
  /** Runs `run` after `ms` unless the sprite is gone by then. */
  later(ms: number, run: () => void): void;
}

/** One of the sprite's two video elements and the clip it holds. */
export interface VideoSlot {
  readonly video: HTMLVideoElement;
  /** The asset URL whose blob: URL is attached, if any. */
  asset: string | null;
  /** Bumped by every change of the element's source, so a reset deferred until its load settles knows it is outdated. */
  gen: number;
  /** The player of the clip the element holds; null once that player closed. */
  owner: ClipPlayer | null;
}

const HAVE_FUTURE_DATA = 3;

/** Frames an element has put on screen so far. */
function presented(video: HTMLVideoElement): number {
  const q = video.getVideoPlaybackQuality?.();
  return q ? q.totalVideoFrames - q.droppedVideoFrames : 0;
}

/** A clip whose source is already attached to the slot's element. */
export class VideoClipPlayer implements ClipPlayer {
  onFailure: (() => void) | null = null;
  private closed = false;
  private shownFrom: number | null = null;
  private counted = 0;
  private readonly closeWaiters = new Set<() => void>();

  /** `pauseAfterMs`: how long a closed clip goes on playing while it fades out. */
  constructor(private readonly slot: VideoSlot, private readonly stage: ClipStage, private readonly pauseAfterMs: number) {
    slot.owner = this;
  }

  get video(): HTMLVideoElement {
    return this.slot.video;
  }

  get ownFrames(): number {
    return this.shownFrom === null ? this.counted : presented(this.slot.video) - this.shownFrom;
  }

  get failureDetail(): string {
    return this.slot.video.error?.message ?? '';
  }

  async start(boundMs: number): Promise<ClipStart> {
    const outcome = await startPlayback(this.slot.video, this.stage.timers, boundMs);
    // A clip the web view would not start is shown as it is, paused.
    return outcome === 'refused' ? 'playing' : outcome;
  }

  firstFrame(): Promise<boolean> {
    const video = this.slot.video;
    if (this.closed || video.error) return Promise.resolve(false);
    if (!video.paused && video.readyState >= HAVE_FUTURE_DATA) return Promise.resolve(true);
    return new Promise((resolve) => {
      const settle = (playing: boolean) => {
        video.removeEventListener('playing', onPlaying);
        video.removeEventListener('error', onEnd);
        this.closeWaiters.delete(onEnd);
        resolve(playing);
      };
      const onPlaying = () => settle(true);
      const onEnd = () => settle(false);
      video.addEventListener('playing', onPlaying);
      video.addEventListener('error', onEnd);
      this.closeWaiters.add(onEnd);
    });
  }

  play(): void {
    if (this.closed) return;
    const { drawLoop, poster } = this.stage;
    const video = this.slot.video;
    if (drawLoop) {
      // A frame source only: the canvas shows it.
      setOpacity(poster, drawLoop.show(video) ? 0 : 1);
      setOpacity(video, 0);
      return;
    }
    // Cross-fades with the element of the clip it replaces, which fades out as that one closes.
    setOpacity(poster, 0);
    setOpacity(video, 1);
    this.shownFrom = presented(video);
  }

  close(): void {
    if (this.closed) return;
    this.counted = this.ownFrames;
    this.shownFrom = null;
    this.closed = true;
    for (const wake of [...this.closeWaiters]) wake();
    const slot = this.slot;
    if (slot.owner !== this) return;
    slot.owner = null;
    setOpacity(slot.video, 0);
    // The element keeps its clip, which the next player of this slot may start again without a new source.
    this.stage.later(this.pauseAfterMs, () => {
      if (slot.owner === null) slot.video.pause();
    });
  }
}

/** A stacked clip decoded by the page and drawn on the canvas. */
export class DecodedClipPlayer implements ClipPlayer {
  onFailure: (() => void) | null = null;
  readonly video = null;
  readonly ownFrames = 0;
  readonly failureDetail = '';

  constructor(readonly clip: DecodedClip, private readonly stage: ClipStage & { readonly drawLoop: GlDrawLoop }) {
    clip.onFailure = () => this.onFailure?.();
  }

  start(boundMs: number): Promise<ClipStart> {
    return this.clip.start(boundMs);
  }

  firstFrame(): Promise<boolean> {
    return this.clip.firstFrame();
  }

  play(): void {
    if (this.clip.isClosed) return;
    this.stage.setIntrinsic(intrinsicSizeOf(this.clip.track.width, this.clip.track.height, true));
    setOpacity(this.stage.poster, this.stage.drawLoop.show(this.clip) ? 0 : 1);
  }

  close(): void {
    this.clip.close();
  }
}
