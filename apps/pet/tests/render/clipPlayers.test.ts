import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DecodedClipPlayer, VideoClipPlayer, type ClipPlayer, type ClipStage, type VideoSlot } from '../../src/engine/render/clipPlayers';
import { DecodedClip } from '../../src/engine/render/decodedClip';
import { openGlDrawLoop, type GlDrawLoop } from '../../src/engine/render/glDrawLoop';
import { readMp4VideoTrack } from '../../src/engine/render/mp4VideoTrack';
import { makeVideo } from '../../src/engine/render/spriteElements';
import type { FrameCompositor } from '../../src/engine/render/stackedCompositor';
import { fakeDecoders } from '../support/fakeDecoders';
import { manualTimers, type ManualTimers } from '../support/manualTimers';
import { bframeClip, mp4Clip } from '../support/mp4Fixture';

const BOUND_MS = 5000;
const FADE_MS = 160;

beforeEach(() => {
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(function (this: HTMLMediaElement) {
    Object.defineProperty(this, 'paused', { configurable: true, value: true });
  });
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

function stageWith(timers: ManualTimers): ClipStage & { drawLoop: GlDrawLoop } {
  const canvas = document.createElement('canvas');
  const compositor: FrameCompositor = {
    canvas, gl: null, drawFrame: () => undefined, resize: () => undefined, restore: () => true,
    releaseFrames: () => undefined, release: () => undefined,
  };
  const drawLoop = openGlDrawLoop(() => compositor, {
    frames: { request: () => 1, cancel: () => undefined }, mayDraw: () => true,
    displaySize: () => ({ width: 260, height: 260 }), onLost: () => undefined, onRestored: () => undefined, warnOnce: () => undefined,
  })!;
  const poster = document.createElement('img');
  poster.style.opacity = '1';
  return { drawLoop, poster, timers, setIntrinsic: () => undefined, later: (ms, run) => void timers.setTimeout(run, ms) };
}

/** One player and the hands that move its clip: its first frame comes, it fails, and what it still holds. */
interface Rig {
  player: ClipPlayer;
  slot?: VideoSlot;
  timers: ManualTimers;
  stage: ClipStage & { drawLoop: GlDrawLoop };
  firstFrameComes(): void;
  breaks(): void;
  onCanvas(): boolean;
  holdsNothing(): boolean;
}

function videoRig(): Rig {
  const timers = manualTimers();
  const stage = stageWith(timers);
  const video = makeVideo();
  video.src = 'blob:clip';
  let playing: () => void = () => undefined;
  vi.spyOn(video, 'play').mockImplementation(() => {
    Object.defineProperty(video, 'paused', { configurable: true, value: false });
    return new Promise<void>((resolve) => { playing = resolve; });
  });
  const slot: VideoSlot = { video, asset: 'clip', gen: 1, owner: null };
  const player = new VideoClipPlayer(slot, stage, FADE_MS);
  return {
    player, timers, stage, slot,
    firstFrameComes: () => {
      Object.defineProperty(video, 'readyState', { configurable: true, value: 4 });
      playing();
      video.dispatchEvent(new Event('playing'));
    },
    breaks: () => {
      Object.defineProperty(video, 'error', { configurable: true, value: { code: 3, message: 'decode error' } });
      video.dispatchEvent(new Event('error'));
    },
    onCanvas: () => stage.drawLoop.source === video,
    holdsNothing: () => video.paused && video.style.opacity === '0' && slot.owner === null,
  };
}

function decodedRig(): Rig {
  const timers = manualTimers();
  const stage = stageWith(timers);
  const { bytes } = mp4Clip(bframeClip(60));
  const decoders = fakeDecoders();
  const clip = new DecodedClip(readMp4VideoTrack(bytes), bytes, { timers, now: timers.now, decoders });
  const player = new DecodedClipPlayer(clip, stage);
  return {
    player, timers, stage,
    firstFrameComes: () => decoders.deliverAll(),
    breaks: () => decoders.opened[0]?.fail(),
    onCanvas: () => stage.drawLoop.source === clip,
    holdsNothing: () => decoders.opened.every((d) => d.closedByClip) && decoders.openFrames() === 0 && timers.pending() === 0,
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

const cases: { name: string; run(rig: Rig): Promise<void> }[] = [
  {
    name: 'starts once its first frame is there and shows over the poster; closed, it holds nothing',
    async run(rig) {
      const started = rig.player.start(BOUND_MS);
      rig.firstFrameComes();
      expect(await started).toBe('playing');
      rig.player.play();
      expect(rig.onCanvas()).toBe(true);
      expect(rig.stage.poster.style.opacity).toBe('0');
      rig.player.close();
      rig.timers.run(FADE_MS);
      expect(rig.holdsNothing()).toBe(true);
    },
  },
  {
    name: 'a clip that cannot play says "error"',
    async run(rig) {
      const started = rig.player.start(BOUND_MS);
      rig.breaks();
      expect(await started).toBe('error');
      expect(await rig.player.firstFrame()).toBe(false);
    },
  },
  {
    name: 'a slow clip times out at the bound, goes on starting and says when it plays',
    async run(rig) {
      const started = rig.player.start(BOUND_MS);
      rig.timers.run(BOUND_MS - 1);
      await settle();
      let outcome: string | null = null;
      void started.then((o) => { outcome = o; });
      await settle();
      expect(outcome).toBeNull();
      rig.timers.run(1);
      expect(await started).toBe('timeout');
      const first = rig.player.firstFrame();
      rig.firstFrameComes();
      expect(await first).toBe(true);
      expect(rig.onCanvas()).toBe(false);
    },
  },
  {
    name: 'closed while it starts: its first frame never comes, it holds nothing and never shows',
    async run(rig) {
      const started = rig.player.start(BOUND_MS);
      rig.timers.run(BOUND_MS);
      expect(await started).toBe('timeout');
      const first = rig.player.firstFrame();
      rig.player.close();
      expect(await first).toBe(false);
      rig.timers.run(FADE_MS);
      expect(rig.holdsNothing()).toBe(true);
      rig.player.play();
      expect(rig.onCanvas()).toBe(false);
    },
  },
];

describe('the two clip players', () => {
  for (const [kind, rig] of [['video element', videoRig], ['decoded clip', decodedRig]] as const) {
    for (const c of cases) it(`${kind}: ${c.name}`, () => c.run(rig()));
  }

  it('a video element taken up by a newer clip is not paused by the one that let it go', async () => {
    const rig = videoRig();
    const started = rig.player.start(BOUND_MS);
    rig.firstFrameComes();
    await started;
    rig.player.play();
    rig.player.close();
    // The runtime starts the element's clip again for a newer action within the fade.
    new VideoClipPlayer(rig.slot!, rig.stage, FADE_MS);
    rig.timers.run(FADE_MS);
    expect(vi.mocked(HTMLMediaElement.prototype.pause)).not.toHaveBeenCalled();
  });
});
