// A stand-in for WebCodecs: decoders that hold chunks like an H.264 decoder with B-frames (a few pictures kept for
// reordering) and give frames in presentation order only when the test delivers them, as the web view does later,
// from its own tasks. Chunks wait in the decoder's queue until it takes them up, then it says so ("dequeue").
import type { ClipDecoder, ClipDecoders, ClipFrame, DecoderConfig } from '../../src/engine/render/decodedClip';

export interface FakeFrame extends ClipFrame {
  closed: boolean;
}

export interface FakeDecoder extends ClipDecoder {
  readonly chunks: { type: string; timestamp: number }[];
  /** The configuration it was given. */
  config: DecoderConfig | null;
  /** Pictures held for reordering now. */
  held(): number;
  closedByClip: boolean;
  /** Takes up the queued chunks and gives every frame it could give now; returns how many chunks and frames moved. */
  deliver(): number;
  fail(error?: unknown): void;
  /** Stops giving frames (a stuck decoder). */
  stuck: boolean;
}

export interface FakeDecoders extends ClipDecoders {
  readonly opened: FakeDecoder[];
  readonly frames: FakeFrame[];
  supported: boolean;
  /** Frames not closed yet. */
  openFrames(): number;
  /** Delivers from every open decoder until none gives more. */
  deliverAll(): void;
  /** Throws from configure. */
  refuseConfigure: boolean;
  /** Throws when a decoder is made. */
  refuseOpen: boolean;
}

/** `reorder`: pictures a decoder holds before it gives one; `tellsDequeue` false: a web view that does not say when a
 *  chunk is taken (no queue size, no "dequeue"). */
export function fakeDecoders({ reorder = 2, width = 256, height = 512, tellsDequeue = true } = {}): FakeDecoders {
  const all: FakeDecoders = {
    opened: [],
    frames: [],
    supported: true,
    refuseConfigure: false,
    refuseOpen: false,
    supports: async () => all.supported,
    openFrames: () => all.frames.filter((f) => !f.closed).length,
    deliverAll() {
      while (all.opened.reduce((n, d) => n + d.deliver(), 0) > 0);
    },
    open(output, error, dequeued) {
      if (all.refuseOpen) throw new Error('no decoder');
      const held: number[] = [];
      const queue: number[] = [];
      let state = 'unconfigured';
      let failed = false;
      const decoder: FakeDecoder = {
        chunks: [],
        config: null,
        closedByClip: false,
        stuck: false,
        held: () => held.length,
        get state() {
          return state;
        },
        get decodeQueueSize() {
          return tellsDequeue ? queue.length : undefined;
        },
        configure(config) {
          if (all.refuseConfigure) throw new Error('unsupported configuration');
          decoder.config = config;
          state = 'configured';
        },
        decode(chunk) {
          if (state !== 'configured') throw new Error(`decode while ${state}`);
          decoder.chunks.push({ type: chunk.type, timestamp: chunk.timestamp });
          if (tellsDequeue) queue.push(chunk.timestamp);
          else held.push(chunk.timestamp);
        },
        close() {
          state = 'closed';
          decoder.closedByClip = true;
        },
        deliver() {
          const active = () => state === 'configured' && !failed && !decoder.stuck;
          // Pictures come out in presentation order once more than `reorder` are held.
          const give = () => {
            let given = 0;
            while (active() && held.length > reorder) {
              held.sort((x, y) => x - y);
              const timestamp = held.shift() as number;
              const frame: FakeFrame = {
                timestamp, displayWidth: width, displayHeight: height, closed: false,
                close() {
                  frame.closed = true;
                },
              };
              all.frames.push(frame);
              output(frame);
              given += 1;
            }
            return given;
          };
          let n = give();
          // Only the chunks queued now: those given meanwhile wait for the next delivery.
          for (let taking = queue.length; taking > 0 && active() && queue.length > 0; taking--) {
            held.push(queue.shift() as number);
            n += 1 + give();
            dequeued();
          }
          return n;
        },
        fail(reason = new Error('decoding failed')) {
          failed = true;
          state = 'closed';
          error(reason);
        },
      };
      all.opened.push(decoder);
      return decoder;
    },
  };
  return all;
}
