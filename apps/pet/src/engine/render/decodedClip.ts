// Plays one stacked clip by decoding its samples with WebCodecs and handing each frame to a drawer at its time,
// looping for ever. No media element and no media pipeline are involved: this web view's media player can lock up
// for good while a clip changes on a busy machine, a decoder fed by the page cannot. A decoder that stops giving
// frames while the clip waits for one is opened again from the clip's start.
// The decoder is fed as its own queue empties, so one that holds many pictures for reordering still starts, and the
// frames decoded ahead are few.
import type { Timers } from '../scheduling';
import type { Mp4VideoTrack } from './mp4VideoTrack';

/** What the player needs of a decoded frame; a VideoFrame. */
export interface ClipFrame {
  readonly timestamp: number;
  readonly displayWidth: number;
  readonly displayHeight: number;
  close(): void;
}

/** What the player needs of a decoder; a WebCodecs VideoDecoder. */
export interface ClipDecoder {
  readonly state: string;
  /** Chunks given and not yet taken up by the decoder; undefined where the web view does not say when it takes one. */
  readonly decodeQueueSize?: number;
  configure(config: DecoderConfig): void;
  decode(chunk: { type: 'key' | 'delta'; timestamp: number; duration: number; data: Uint8Array }): void;
  close(): void;
}

export interface DecoderConfig {
  codec: string;
  description: Uint8Array;
  codedWidth: number;
  codedHeight: number;
  optimizeForLatency: boolean;
}

/** The decoders a page has: WebCodecs in the web view, a stand-in in tests. `dequeued` runs each time the decoder
 *  takes a chunk from its queue. */
export interface ClipDecoders {
  open(output: (frame: ClipFrame) => void, error: (error: unknown) => void, dequeued: () => void): ClipDecoder;
  /** The track's codec and size can be decoded here. */
  supports(track: Mp4VideoTrack): Promise<boolean>;
}

export interface DecodedClipDeps {
  readonly timers: Timers;
  /** Milliseconds of a steady clock. */
  now(): number;
  readonly decoders: ClipDecoders;
}

/** Decoded frames kept ahead of the one shown: little memory, enough to ride out a busy moment. */
export const DECODE_AHEAD = 6;
/** Chunks waiting in the decoder's own queue: it asks for more as it takes them. */
export const QUEUE_AHEAD = 2;
/** Without word of when the decoder takes a chunk: chunks given and not yet out as frames. */
export const MAX_IN_FLIGHT = 16;
/** A decoder holding samples but giving no frame for this long while the clip waits for one is stuck. */
export const DECODER_STALL_MS = 3000;
/** Stuck decoders opened again before the clip counts as broken. */
export const MAX_DECODER_RESTARTS = 3;
/** Frames shown after a restart that forgive the stalls before it. */
export const FORGIVE_AFTER_FRAMES = 300;

export type ClipStart = 'playing' | 'error' | 'timeout';

// A sprite's clip is shown as it decodes: the decoder gives each frame as soon as it can.
const configOf = (track: Mp4VideoTrack): DecoderConfig =>
  ({ codec: track.codec, description: track.description, codedWidth: track.width, codedHeight: track.height, optimizeForLatency: true });

/** The decoders this web view offers, or null without WebCodecs. */
export function webCodecsDecoders(): ClipDecoders | null {
  const Decoder = (globalThis as { VideoDecoder?: typeof VideoDecoder }).VideoDecoder;
  const Chunk = (globalThis as { EncodedVideoChunk?: typeof EncodedVideoChunk }).EncodedVideoChunk;
  if (typeof Decoder !== 'function' || typeof Chunk !== 'function') return null;
  const answers = new Map<string, Promise<boolean>>();
  const tellsDequeue = 'ondequeue' in Decoder.prototype;
  return {
    open: (output, error, dequeued) => {
      const decoder = new Decoder({ output: (frame) => output(frame), error: (e) => error(e) });
      if (tellsDequeue) decoder.addEventListener('dequeue', () => dequeued());
      return {
        get state() {
          return decoder.state;
        },
        get decodeQueueSize() {
          return tellsDequeue ? decoder.decodeQueueSize : undefined;
        },
        configure: (config) => decoder.configure(config),
        decode: (chunk) => decoder.decode(new Chunk(chunk)),
        close: () => decoder.close(),
      };
    },
    supports: (track) => {
      const key = `${track.codec} ${track.width}x${track.height}`;
      let answer = answers.get(key);
      if (!answer) {
        answer = Decoder.isConfigSupported(configOf(track)).then((r) => r.supported === true, () => false);
        answers.set(key, answer);
      }
      return answer;
    },
  };
}

export class DecodedClip {
  private decoder: ClipDecoder | null = null;
  // Decoded frames not yet shown, in presentation order.
  private readonly ready: ClipFrame[] = [];
  private shownFrame: ClipFrame | null = null;
  private nextSample = 0;
  private pass = 0;
  private inFlight = 0;
  private lastOutputAt = 0;
  // Since when the clip has waited for a frame (none decoded ahead), or null while it has one.
  private waitingSince: number | null = null;
  private restarts = 0;
  private framesSinceRestart = 0;
  private closed = false;
  private playing = false;
  private frameTimer: number | null = null;
  private stallTimer: number | null = null;
  // Presentation clock, while it runs: frame time `t` (µs) is due at `clockOrigin + t / 1000` ms.
  private clockRunning = false;
  private clockOrigin = 0;
  // The clock reached the end of what was decoded and waits for the decoder.
  private starved = false;
  private failure: unknown = null;
  private startedNow: (() => void) | null = null;
  private failedToStart: (() => void) | null = null;
  private readonly firstFrameWaiters: ((shown: boolean) => void)[] = [];
  private hadFrame = false;
  private drawnCount = 0;

  /** Called with each frame when it is due; the frame stays valid until the next call or the clip closes. */
  onFrame: ((frame: ClipFrame) => void) | null = null;
  /** Called once when the clip cannot go on after it started: its decoder failed or stays stuck. */
  onFailure: ((error: unknown) => void) | null = null;

  constructor(readonly track: Mp4VideoTrack, private readonly bytes: Uint8Array, private readonly deps: DecodedClipDeps) {}

  get width(): number {
    return this.shownFrame?.displayWidth ?? this.track.width;
  }

  get height(): number {
    return this.shownFrame?.displayHeight ?? this.track.height;
  }

  /** The frame on show, for drawing it again (a resize, a restored context). */
  get currentFrame(): ClipFrame | null {
    return this.shownFrame;
  }

  get isClosed(): boolean {
    return this.closed;
  }

  /** Frames handed to the drawer so far. */
  get presented(): number {
    return this.drawnCount;
  }

  /** Opens the decoder and waits for the first frame: "playing" once it is there, "error" if the clip cannot be
   *  decoded, "timeout" when neither comes within the bound (the clip goes on starting). */
  start(boundMs: number): Promise<ClipStart> {
    const first = new Promise<ClipStart>((resolve) => {
      let settled = false;
      const finish = (outcome: ClipStart) => {
        if (settled) return;
        settled = true;
        this.deps.timers.clearTimeout(bound);
        this.startedNow = null;
        this.failedToStart = null;
        resolve(outcome);
      };
      const bound = this.deps.timers.setTimeout(() => finish(this.failure ? 'error' : 'timeout'), boundMs);
      this.startedNow = () => finish('playing');
      this.failedToStart = () => finish('error');
    });
    this.open();
    this.watchStall();
    return first;
  }

  /** Resolves true once a first frame is decoded, false if the clip fails or closes before. */
  firstFrame(): Promise<boolean> {
    if (this.hadFrame) return Promise.resolve(true);
    if (this.closed || this.failure !== null) return Promise.resolve(false);
    return new Promise((resolve) => this.firstFrameWaiters.push(resolve));
  }

  private settleFirstFrame(shown: boolean): void {
    for (const resolve of this.firstFrameWaiters.splice(0)) resolve(shown);
  }

  /** Shows the first decoded frame now and each next one at its time. */
  play(): void {
    if (this.closed || this.playing) return;
    this.playing = true;
    this.present();
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.playing = false;
    this.onFrame = null;
    this.onFailure = null;
    this.failedToStart?.();
    this.settleFirstFrame(false);
    this.clearTimers();
    this.closeDecoder();
    for (const frame of this.ready.splice(0)) frame.close();
    this.shownFrame?.close();
    this.shownFrame = null;
  }

  private clearTimers(): void {
    if (this.frameTimer !== null) this.deps.timers.clearTimeout(this.frameTimer);
    if (this.stallTimer !== null) this.deps.timers.clearTimeout(this.stallTimer);
    this.frameTimer = null;
    this.stallTimer = null;
  }

  private open(): void {
    let decoder: ClipDecoder;
    try {
      decoder = this.deps.decoders.open(
        (frame) => this.output(decoder, frame),
        (error) => this.decoderFailed(decoder, error),
        () => {
          if (decoder === this.decoder) this.feed();
        },
      );
    } catch (error) {
      this.fail(error);
      return;
    }
    this.decoder = decoder;
    this.inFlight = 0;
    this.nextSample = 0;
    this.lastOutputAt = this.deps.now();
    this.waitingSince = this.lastOutputAt;
    try {
      decoder.configure(configOf(this.track));
    } catch (error) {
      this.decoderFailed(decoder, error);
      return;
    }
    this.feed();
  }

  private closeDecoder(): void {
    const decoder = this.decoder;
    this.decoder = null;
    if (decoder && decoder.state !== 'closed') {
      try {
        decoder.close();
      } catch {
        // Already gone.
      }
    }
  }

  private feed(): void {
    const decoder = this.decoder;
    const samples = this.track.samples;
    while (decoder && decoder === this.decoder && !this.closed && this.ready.length < DECODE_AHEAD && this.mayQueue(decoder)) {
      const sample = samples[this.nextSample];
      if (!sample) return;
      try {
        decoder.decode({
          type: sample.key ? 'key' : 'delta',
          // Each pass is later than the last, so frames stay in order across the loop.
          timestamp: this.pass * this.track.durationUs + sample.timeUs,
          duration: sample.durationUs,
          data: this.bytes.subarray(sample.offset, sample.offset + sample.size),
        });
      } catch (error) {
        this.decoderFailed(decoder, error);
        return;
      }
      this.inFlight += 1;
      this.nextSample += 1;
      if (this.nextSample === samples.length) {
        this.nextSample = 0;
        this.pass += 1;
      }
    }
  }

  // The decoder's own queue is the back-pressure where it says when it takes a chunk; else a bound on chunks out.
  private mayQueue(decoder: ClipDecoder): boolean {
    const queued = decoder.decodeQueueSize;
    return queued === undefined ? this.inFlight < MAX_IN_FLIGHT : queued < QUEUE_AHEAD;
  }

  private output(from: ClipDecoder, frame: ClipFrame): void {
    if (this.closed || from !== this.decoder) {
      frame.close();
      return;
    }
    this.inFlight = Math.max(0, this.inFlight - 1);
    this.lastOutputAt = this.deps.now();
    this.waitingSince = null;
    let at = this.ready.length;
    while (at > 0 && (this.ready[at - 1]?.timestamp ?? 0) > frame.timestamp) at -= 1;
    this.ready.splice(at, 0, frame);
    if (!this.hadFrame) {
      this.hadFrame = true;
      this.startedNow?.();
      this.settleFirstFrame(true);
    }
    // Waited for: shown at once, and the clock goes on from it, so a slow decoder slows the clip down rather
    // than skipping through it.
    if (this.playing && this.frameTimer === null) this.present();
    this.feed();
  }

  private decoderFailed(from: ClipDecoder, error: unknown): void {
    if (this.closed || from !== this.decoder) return;
    this.fail(error);
  }

  private fail(error: unknown): void {
    this.failure = error;
    this.closeDecoder();
    this.clearTimers();
    // Nothing of a failed clip stays open: the drawer finds no frame and its poster shows.
    this.playing = false;
    for (const frame of this.ready.splice(0)) frame.close();
    this.shownFrame?.close();
    this.shownFrame = null;
    const notify = this.failedToStart ? null : this.onFailure;
    this.failedToStart?.();
    this.settleFirstFrame(false);
    notify?.(error);
  }

  /** Shows what is due, drops what came too late, and sleeps until the next frame's time. */
  private present(): void {
    this.frameTimer = null;
    if (this.closed || !this.playing) return;
    const now = this.deps.now();
    const first = this.ready[0];
    if (!first) {
      // Nothing decoded yet: the next frame out calls again.
      this.starve(now);
      return;
    }
    // The first frame, or the first after the decoder kept the clip waiting: due now, and the clock goes on from
    // it, so a slow decoder slows the clip down rather than skipping through it.
    if (!this.clockRunning || (this.starved && this.clockOrigin + first.timestamp / 1000 < now)) {
      this.clockRunning = true;
      this.clockOrigin = now - first.timestamp / 1000;
    }
    this.starved = false;
    let due: ClipFrame | null = null;
    while (this.ready.length > 0 && this.clockOrigin + (this.ready[0]?.timestamp ?? 0) / 1000 <= now) {
      due?.close();
      due = this.ready.shift() ?? null;
    }
    if (due) this.show(due);
    this.feed();
    const next = this.ready[0];
    if (!next) {
      this.starve(now);
      return;
    }
    this.frameTimer = this.deps.timers.setTimeout(() => this.present(), Math.max(0, this.clockOrigin + next.timestamp / 1000 - now));
  }

  private starve(now: number): void {
    this.starved = true;
    this.waitingSince ??= now;
  }

  /** The clip waits for a frame from a decoder that holds samples and has given none for the stall bound: before its
   *  first frame, or while it plays with nothing decoded ahead. A clip not played yet may hold pictures unasked. */
  private stalled(now: number): boolean {
    if (this.waitingSince === null || this.inFlight === 0) return false;
    if (this.hadFrame && !this.playing) return false;
    return now - this.waitingSince >= DECODER_STALL_MS && now - this.lastOutputAt >= DECODER_STALL_MS;
  }

  /** Checks now and then that a decoder the clip waits for gives frames; a silent one is opened again. */
  private watchStall(): void {
    if (this.closed || this.stallTimer !== null) return;
    this.stallTimer = this.deps.timers.setTimeout(() => {
      this.stallTimer = null;
      const decoder = this.decoder;
      if (this.closed || decoder === null) return;
      if (this.stalled(this.deps.now())) {
        if (this.restarts >= MAX_DECODER_RESTARTS) {
          this.decoderFailed(decoder, new Error('the decoder gives no frames'));
          return;
        }
        this.restarts += 1;
        this.framesSinceRestart = 0;
        this.closeDecoder();
        // The new decoder starts a pass of its own: the clock starts again from its first frame.
        for (const frame of this.ready.splice(0)) frame.close();
        this.clockRunning = false;
        this.pass += 1;
        this.open();
      }
      this.watchStall();
    }, DECODER_STALL_MS);
  }

  private show(frame: ClipFrame): void {
    this.shownFrame?.close();
    this.shownFrame = frame;
    this.drawnCount += 1;
    // A long stretch of frames since the last restart: that stall was a passing one.
    if (this.restarts > 0 && ++this.framesSinceRestart >= FORGIVE_AFTER_FRAMES) this.restarts = 0;
    this.onFrame?.(frame);
  }
}
