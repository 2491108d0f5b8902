// One regression test per repaired fault of the controller's rules.
import { describe, expect, it } from 'vitest';
import { pickIdleAction } from '../../src/engine/behavior/playability';
import { HUMAN_ACTIONS, makeController } from './controllerHarness';
import { spriteManifest } from './fakeRenderer';

describe('playability follows the renderer’s clip format', () => {
  // Stacked mode plays the MP4 files: "wave" has only one, "nod" only the WebM file.
  const actions = { idle: {}, wave: { alpha: false }, nod: { alphaMp4: false }, look_side: { alpha: false } };
  const stacked = ['idle', 'wave', 'look_side'];
  const alphaChannel = ['idle', 'nod'];

  it.each([
    { mode: 'stacked', clips: stacked, played: 'wave', gaze: 'look_side' },
    { mode: 'alpha-channel', clips: alphaChannel, played: 'nod', gaze: 'peek' },
  ])('$mode mode', ({ clips, played, gaze }) => {
    const t = makeController({ actions: { ...actions, peek: { alphaMp4: false, alpha: true } }, clips: [...clips, 'peek'] });
    expect(t.ctl.playAdhoc(['wave', 'nod'])).toBe(true);
    expect(t.lastPlay()).toBe(played);
    t.ctl.setQuiet(true);
    t.ctl.setQuiet(false);
    t.ctl.setPointer(100, 0);
    t.ctl.start();
    t.env.frame(0);
    expect(t.lastPlay()).toBe(gaze);
  });

  it('picks the resting clip among the actions with a clip for the mode', () => {
    const m = spriteManifest({ pose: { alpha: false }, walk: { alphaMp4: false }, idle: {} }, { defaultAction: 'pose' });
    expect(pickIdleAction(m, (k) => ['pose', 'idle'].includes(k))).toBe('pose');
    // Alpha-channel mode: the WebM files decide, as the manifest's alpha URLs do.
    const withAlpha = (k: string) => typeof m.actions[k]?.alpha === 'string';
    expect(pickIdleAction(m, withAlpha)).toBe('walk');
    expect(pickIdleAction(spriteManifest({ a: { alpha: false }, b: {} }, { defaultAction: 'x' }), withAlphaOf({ b: true }))).toBe('b');
    expect(pickIdleAction(spriteManifest({ a: {} }, { defaultAction: 'x' }), () => false)).toBe('x');
    expect(pickIdleAction(spriteManifest({ a: {} }, { defaultAction: undefined }), () => false)).toBe('idle');
  });
});

function withAlphaOf(keys: Record<string, boolean>) {
  return (k: string) => keys[k] === true;
}

describe('a stored home outside the window', () => {
  it('starts the sprite inside the walk range and keeps the stored home', () => {
    const t = makeController({ options: { homeX: 2400 } });
    const max = t.renderer.screenBoundsPx.halfW - 60;
    expect([t.renderer.worldX, t.renderer.worldY]).toEqual([max, t.renderer.floorY]);
    t.renderer.resize(6000, 1080);
    t.ctl.goHome();
    expect(t.ctl.timing().targetX).toBe(2400);
  });

  it('with the home beyond the edge, play calls stay bounded over 100 frames', () => {
    const t = makeController({ options: { roaming: false } });
    t.ctl.recallTo(-800);
    t.ctl.setHomeX(-5000);
    t.env.advance(11 * 60_000);
    t.renderer.plays.length = 0;
    t.ctl.start();
    t.env.runFrames(100, 100);
    expect(t.renderer.worldX).toBe(-900);
    expect(t.renderer.plays.filter((p) => p === 'walk')).toHaveLength(1);
    expect(t.renderer.plays.length).toBeLessThanOrEqual(8);
  });

  it('a pointer beyond a perch’s end does not restart a follow walk every frame', () => {
    const t = makeController({ options: { followMouse: true, mouseGaze: false, roaming: false } });
    t.ctl.recallTo(-300);
    t.ctl.setPerch({ minX: -500, maxX: 100, groundY: 0 });
    t.ctl.setPointer(400, 0);
    t.ctl.start();
    t.env.runFrames(100, 100);
    expect(t.renderer.worldX).toBe(100);
    expect(t.ctl.getState()).toBe('idle');
    expect(t.renderer.plays.filter((p) => p === 'walk')).toHaveLength(1);
  });
});

describe('a walk with a purpose ends a roaming walk’s extra legs', () => {
  type T = ReturnType<typeof makeController>;
  const starts: Array<[string, (t: T) => void, boolean]> = [
    ['goHome', (t) => t.ctl.goHome(), true],
    ['strollTo (after a reaction)', (t) => { t.ctl.playAdhoc(['wave']); t.ctl.setQuiet(true); t.ctl.setQuiet(false); t.ctl.strollTo(200); }, true],
    ['recallTo', (t) => t.ctl.recallTo(200), false],
    ['beginDrag', (t) => { t.ctl.beginDrag(...t.client(t.renderer.worldX, t.renderer.worldY)); t.ctl.endDrag(); }, false],
  ];
  it.each(starts)('%s', (_name, interrupt, walks) => {
    const t = makeController({ construction: [0.999, 0.999, 0] });
    t.ctl.setHomeX(200);
    t.env.advance(150_000);
    t.env.queueRandom(0, 0.5); // an extra leg, a target
    t.ctl.start();
    t.env.frame();
    expect([t.ctl.getState(), t.ctl.timing().walkLegs]).toEqual(['walk', 1]);
    interrupt(t);
    expect(t.ctl.timing().walkLegs).toBe(0);
    if (!walks) return;
    for (let i = 0; i < 300 && t.ctl.getState() !== 'idle'; i++) t.env.frame(100);
    expect(t.ctl.getState()).toBe('idle');
    expect(t.renderer.worldX).toBe(200);
  });
});

describe('a reaction does not leave the gaze stale', () => {
  it('after a click reaction over a gaze the same gaze clip shows again', () => {
    const t = makeController({ actions: { ...HUMAN_ACTIONS, look_side: {} } });
    t.env.advance(1000);
    t.ctl.setPointer(150, t.renderer.floorY + 50);
    t.ctl.start();
    t.env.frame();
    expect(t.lastPlay()).toBe('look_side');
    t.ctl.reactToClick();
    expect(t.lastPlay()).toBe('poke');
    expect(t.ctl.timing().gazeClip).toBeNull();
    t.env.advance(1200);
    t.env.frame(0); // the reaction ends: the resting clip
    expect(t.lastPlay()).toBe('idle');
    t.env.frame();
    expect(t.lastPlay()).toBe('look_side');
  });
});
