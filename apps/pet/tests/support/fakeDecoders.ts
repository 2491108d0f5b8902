// A stand-in for WebCodecs: decoders that hold chunks like an H.264 decoder with B-frames (a few pictures kept for
// reordering) and give frames in presentation order only when the test delivers them, as the web view does later,
// from its own tasks.
import type { ClipDecoder, ClipDecoders, ClipFrame } from '../../src/engine/render/decodedClip';

export interface FakeFrame extends ClipFrame {
  closed: boolean;
}

export interface FakeDecoder extends ClipDecoder {
  readonly chunks: { type: string; timestamp: number }[];
  closedByClip: boolean;
  /** Gives every frame a decoder could give now; returns how many. */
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

export function fakeDecoders({ reorder = 2, width = 256, height = 512 } = {}): FakeDecoders {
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
    open(output, error) {
      if (all.refuseOpen) throw new Error('no decoder');
      const held: number[] = [];
      let state = 'unconfigured';
      let failed = false;
      const decoder: FakeDecoder = {
        chunks: [],
        closedByClip: false,
        stuck: false,
        get state() {
          return state;
        },
        configure() {
          if (all.refuseConfigure) throw new Error('unsupported configuration');
          state = 'configured';
        },
        decode(chunk) {
          if (state !== 'configured') throw new Error(`decode while ${state}`);
          decoder.chunks.push({ type: chunk.type, timestamp: chunk.timestamp });
          held.push(chunk.timestamp);
        },
        close() {
          state = 'closed';
          decoder.closedByClip = true;
        },
        deliver() {
          let n = 0;
          while (state === 'configured' && !failed && !decoder.stuck && held.length > reorder) {
            held.sort((a, b) => a - b);
            const timestamp = held.shift() as number;
            const frame: FakeFrame = {
              timestamp, displayWidth: width, displayHeight: height, closed: false,
              close() {
                frame.closed = true;
              },
            };
            all.frames.push(frame);
            output(frame);
            n += 1;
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
