import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DispatchType } from '../../src/settings/dispatch';
import { initialSettingValues, useSettingStore } from '../../src/settings/settingStore';
import { HIDE_MS, OverlayModel, opacityFromSetting } from '../../src/pages/overlay/overlayModel';
import { activeSprite, flush, harness, type Harness } from './fakes';
import { i18n } from '../../src/i18n/runtime';

const realTurn = (ms = 10) => new Promise((r) => setTimeout(r, ms));

async function mounted(h: Harness): Promise<OverlayModel> {
  const model = new OverlayModel(h.deps);
  model.start(document.createElement('div'));
  await flush();
  await realTurn();
  return model;
}

let models: OverlayModel[] = [];
async function mount(h: Harness) {
  const m = await mounted(h);
  models.push(m);
  return m;
}

beforeEach(() => useSettingStore.setState(initialSettingValues()));
afterEach(() => {
  for (const m of models) m.dispose();
  models = [];
});

describe('first load', () => {
  it('mounts a video sprite with sound, settings and controller and logs it ready', async () => {
    const h = harness({ settings: { homeX: 120, lockPosition: true, petOpacity: 0.5, nickname: '  Ann ' } });
    useSettingStore.setState({ petScale: 0.9, sfxVolume: 0.4, allowRoaming: false, personality: 'lively' });
    const m = await mount(h);
    expect(m.loadState()).toBe('ready');
    const [runtime] = h.made.runtimes;
    const [controller] = h.made.controllers;
    expect(runtime?.options?.userScale).toBe(0.9);
    runtime?.options?.onReady?.();
    expect(h.logs).toContain('INFO sprite runtime ready');
    expect(h.made.sounds[0]?.calls.slice(0, 2)).toEqual([['configure', expect.anything()], ['setVolume', 0.4]]);
    runtime?.options?.onActionChange?.('wave');
    expect(h.made.sounds[0]?.calls.at(-1)).toEqual(['onAction', 'wave']);
    expect(controller?.options).toMatchObject({ roaming: false, homeX: 120, locked: true, interactive: true });
    expect(controller?.named('setPersonality')[0]).toEqual(['lively']);
    expect(controller?.named('start')).toHaveLength(1);
    expect(m.snapshot()).toMatchObject({ homeX: 120, locked: true, opacity: 0.5 });
    expect(m.nickname()).toBe('Ann');
  });

  it.each([
    ['online', undefined, ['INFO sprite loaded: pip']],
    ['from the stored copy', true, ['INFO offline start: the service did not answer; showing the stored copy of sprite pip', 'INFO sprite loaded: pip']],
  ] as const)('logs the sprite it loaded %s', async (_n, offline, logs) => {
    const h = harness({ active: { ...activeSprite(), offline } });
    const m = await mount(h);
    expect(m.loadState()).toBe('ready');
    expect(h.logs).toEqual(logs);
  });

  it('a stored opacity reaches the snapshot with nothing else stored', async () => {
    const h = harness({ settings: { petOpacity: 0.4 } });
    const m = await mount(h);
    expect(m.snapshot()).toMatchObject({ homeX: null, locked: false, opacity: 0.4 });
  });

  it('a change to what the state already holds renders nothing and tells the host nothing', async () => {
    const h = harness();
    const m = await mount(h);
    let renders = 0;
    m.subscribe(() => renders++);
    const before = m.snapshot();
    const tooltips = h.sent('set_tray_tooltip').length;
    m.setSuppressed(false);
    m.setMode('normal');
    m.setHomeX(before.homeX);
    expect([renders, m.snapshot() === before, h.sent('set_tray_tooltip').length]).toEqual([0, true, tooltips]);
    m.setSuppressed(true);
    expect([renders, m.suppressed(), h.sent('set_tray_tooltip').length]).toEqual([1, true, tooltips + 1]);
  });

  it.each([
    ['nothing selected', null, 'needs-activation', []],
  ] as const)('%s: the pill, nothing logged', async (_n, active, state, logs) => {
    const h = harness({ active });
    const m = await mount(h);
    expect(m.loadState()).toBe(state);
    expect(h.logs).toEqual(logs);
  });

  it('an unobtainable manifest logs the error and shows the pill', async () => {
    const h = harness();
    h.deps.resolveActiveSprite = () => Promise.reject(new Error('network down'));
    const m = await mount(h);
    expect(m.snapshot()).toMatchObject({ loadState: 'needs-activation', errorMessage: 'network down' });
    expect(h.logs).toEqual(['ERROR manifest load failed: network down']);
  });

  it('a renderer that cannot load gives the error state with its message, or the fallback text', async () => {
    for (const [error, message] of [[new Error('clip 404'), 'clip 404'], [new Error(''), 'sprite load failed']] as const) {
      const h = harness();
      h.made.nextLoadError = error;
      const m = await mount(h);
      expect(m.snapshot()).toMatchObject({ loadState: 'error', errorMessage: message });
      expect(h.made.controllers).toHaveLength(0);
    }
  });

  it('a 3D pet gets its renderer and walker and no sound, voices or second sprite', async () => {
    const h = harness({
      active: { id: 'rex', kind: 'pet', manifest: { version: 1, assetType: 'glb_pet', glbUrl: 'https://cdn.test/rex.glb' } as never },
      settings: { secondSpriteId: 'mochi' },
    });
    const m = await mount(h);
    expect(m.loadState()).toBe('ready');
    expect(h.made.pets).toHaveLength(1);
    expect(h.made.walkers[0]?.named('start')).toHaveLength(1);
    expect(h.made.sounds).toHaveLength(0);
    expect(h.made.runtimes).toHaveLength(0);
    expect(m.behaviorController()).toBeNull();
  });

  it.each([
    ['another video sprite', 'mochi', 1],
    ['the active sprite itself', 'pip', 0],
    ['empty', '', 0],
    ['unobtainable', 'ghost', 0],
  ])('second sprite %s (%j): %i extra pair', async (_n, id, extra) => {
    const h = harness({ settings: { secondSpriteId: id } });
    const m = await mount(h);
    expect(m.loadState()).toBe('ready');
    expect(h.made.runtimes).toHaveLength(1 + extra);
    if (extra) {
      expect(h.made.controllers[1]?.options).toEqual({ interactive: false, roaming: true, followMouse: false, mouseGaze: false, reminders: false });
      expect(h.made.runtimes[1]?.options).toEqual({ userScale: useSettingStore.getState().petScale });
    }
  });

  it.each([
    { name: 'with the main one in the middle, to its right', mainX: 0, secondX: 200 },
    { name: 'with the main one near the right end, to its left', mainX: 400, secondX: 200 },
    { name: 'far enough from a main one at the left end', mainX: -440, secondX: -240 },
  ])('the second sprite starts beside the main one, $name', async ({ mainX, secondX }) => {
    const h = harness({ settings: { secondSpriteId: 'mochi' } });
    h.deps.factory.createBehaviorController = ((make) => (renderer, manifest, options) => {
      // The main sprite's controller puts it where its home is; the second's leaves it at 0 as the real one does.
      if (h.made.controllers.length === 0) renderer.setPositionPx(mainX, renderer.worldY);
      return make(renderer, manifest, options);
    })(h.deps.factory.createBehaviorController);
    await mount(h);
    const [main, second] = h.made.runtimes;
    expect(main?.worldX).toBe(mainX);
    expect(second?.worldX).toBe(secondX);
    const range = (main?.screenBoundsPx.halfW ?? 0) - 60;
    expect(Math.abs(second!.worldX)).toBeLessThanOrEqual(range);
  });

  it.each([
    ['grown to 1.4 beside the main one, moves on to stand clear of it', 0, 230, 1.4, 280],
    ['shrunk, stays where it is', 0, 230, 0.5, 230],
    ['grown at the right end, moves to the main one\'s left', 300, 100, 1.4, 20],
  ])('a second sprite %s', async (_name, mainX, secondX, scale, after) => {
    const h = harness({ settings: { secondSpriteId: 'mochi' } });
    await mount(h);
    const [main, second] = h.made.runtimes;
    // A fake sprite's box grows with the size setting as a real one does: 200 px at 1.
    for (const r of [main!, second!]) r.setUserScale = (v?: number) => void (r.spriteHeight = 200 * (v ?? 1));
    main!.setPositionPx(mainX, main!.worldY);
    second!.setPositionPx(secondX, second!.worldY);
    h.bus.emit('settingWindowToPetOverlay', { message: 'setting-changed', dispatchType: DispatchType.ChangePetScale, value: scale });
    await flush();
    expect(second!.worldX).toBe(after);
    const a = main!.getScreenRect()!, b = second!.getScreenRect()!;
    expect(a.x < b.x + b.width && b.x < a.x + a.width).toBe(false);
  });

  it('disposes everything on unmount, and a load that finishes after unmount changes nothing', async () => {
    const h = harness();
    let release!: (v: unknown) => void;
    h.deps.resolveActiveSprite = () => new Promise((r) => (release = r as never)) as never;
    const m = new OverlayModel(h.deps);
    m.start(document.createElement('div'));
    await flush();
    m.dispose();
    release(null);
    await flush();
    expect(m.loadState()).toBe('loading');

    const h2 = harness({ settings: { secondSpriteId: 'mochi' } });
    const m2 = await mounted(h2);
    m2.dispose();
    for (const o of [...h2.made.runtimes, ...h2.made.controllers]) expect(o.disposed).toBe(true);
    expect(h2.made.sounds[0]?.calls.at(-1)).toEqual(['dispose']);
  });
});

describe('settings', () => {
  it.each([
    [0.1, 0.3],
    [1.5, 1],
    ['x', 1],
    [Number.NaN, 1],
    [0.65, 0.65],
  ])('petOpacity %s shows at %s', async (stored, shown) => {
    const h = harness({ settings: { petOpacity: stored } });
    const m = await mount(h);
    expect(m.opacity()).toBe(shown);
    expect(opacityFromSetting(stored)).toBe(typeof stored === 'number' && Number.isFinite(stored) ? shown : null);
  });

  it.each([
    [undefined, 0],
    [0, 0],
    [2, 1],
    ['2', 0],
  ])('monitorIndex %s sends %i move', async (index, moves) => {
    const h = harness({ settings: index === undefined ? {} : { monitorIndex: index } });
    await mount(h);
    expect(h.sent('move_overlay_to_monitor')).toEqual(moves ? [{ index }] : []);
  });

  it('the settings window events reach the controllers through the store; unknown kinds do nothing', async () => {
    const h = harness({ settings: { secondSpriteId: 'mochi' } });
    await mount(h);
    const [main, second] = h.made.controllers;
    const [mainR, secondR] = h.made.runtimes;
    const send = (dispatchType: string, value: unknown) =>
      h.bus.emit('settingWindowToPetOverlay', { message: 'setting-changed', dispatchType, value });
    const table: Array<[string, unknown, () => unknown]> = [
      [DispatchType.ChangePetScale, 1.3, () => [mainR?.extra.at(-1), secondR?.extra.at(-1)]],
      [DispatchType.SwitchAllowRoaming, false, () => main?.last('setRoaming')],
      [DispatchType.SwitchFollowMouse, true, () => main?.last('setFollowMouse')],
      [DispatchType.SwitchFollowMouseGaze, false, () => main?.last('setMouseGaze')],
      [DispatchType.SwitchAllowReminders, false, () => main?.last('setReminders')],
      [DispatchType.ChangePersonality, 'quiet', () => [main?.last('setPersonality'), second?.last('setPersonality')]],
      [DispatchType.SwitchAllowPetInteraction, false, () => main?.last('setInteractive')],
      [DispatchType.ChangeSfxVolume, 0.1, () => h.made.sounds[0]?.calls.at(-1)],
    ];
    const expected = [
      [['setUserScale', 1.3], ['setUserScale', 1.3]], [false], [true], [false], [false], [['quiet'], ['quiet']], [false],
      ['setVolume', 0.1],
    ];
    table.forEach(([type, value, read], i) => {
      send(type, value);
      expect(read(), type).toEqual(expected[i]);
    });
    send(DispatchType.ChangeVoiceVolume, 0.2);
    send(DispatchType.SwitchWindowPerch, true);
    expect(useSettingStore.getState()).toMatchObject({ voiceVolume: 0.2, windowPerch: true });

    const before = JSON.stringify([h.made.controllers.map((c) => c.calls.length), useSettingStore.getState()]);
    send('Something new', 1);
    h.bus.emit('settingWindowToPetOverlay', undefined);
    expect(JSON.stringify([h.made.controllers.map((c) => c.calls.length), useSettingStore.getState()])).toBe(before);
    // A new language reaches the store and the texts, and no controller.
    send('Change app language', 'ja');
    expect(JSON.stringify([h.made.controllers.map((c) => c.calls.length), { ...useSettingStore.getState(), language: 'en' }])).toBe(before);
    expect(useSettingStore.getState().language).toBe('ja');
    expect(i18n.language).toBe('ja');
    await i18n.changeLanguage('en');
    expect(h.reloads).toBe(0);
    send(DispatchType.ChangeActivePet, 'anything');
    // The page reloads once the sprite's clips have settled.
    await vi.waitFor(() => expect(h.reloads).toBe(1));
  });
});

describe('tray and hiding', () => {
  it('toggles: pause, quiet, pause from quiet, back to normal; the tooltip follows', async () => {
    const h = harness();
    const m = await mount(h);
    const c = h.made.controllers[0]!;
    const steps: Array<[string, string, boolean, boolean, string]> = [
      ['toggle_pause', 'paused', false, true, 'tray.paused'],
      ['toggle_quiet', 'quiet', true, false, 'tray.quiet'],
      ['toggle_pause', 'paused', false, true, 'tray.paused'],
      ['toggle_pause', 'normal', false, false, 'tray.normal'],
      ['something else', 'normal', false, false, 'tray.normal'],
    ];
    for (const [command, mode, quiet, paused, tooltip] of steps) {
      h.bus.emit('tray-command', command);
      expect(m.mode()).toBe(mode);
      expect([c.last('setQuiet'), c.last('setPaused')]).toEqual([[quiet], [paused]]);
      expect(h.sent('set_tray_tooltip').at(-1)).toEqual({ text: tooltip });
    }
  });

  it('hide for 15 minutes, then "show" after one: visible and normal, and the old timer never fires', async () => {
    const h = harness();
    const m = await mount(h);
    const c = h.made.controllers[0]!;
    h.bus.emit('tray-command', 'toggle_quiet');
    h.bus.emit('tray-command', 'hide15');
    expect(h.sent('plugin:window|hide')).toHaveLength(1);
    expect(m.hidden()).toBe(true);
    expect(c.last('setPaused')).toEqual([true]);
    expect(h.made.runtimes[0]?.extra.at(-1)).toEqual(['pausePlayback']);
    h.env.advance(60_000);
    // Another tray command lets the host show the window but leaves the page hidden.
    h.bus.emit('tray-command', 'go_home');
    expect(m.hidden()).toBe(true);
    h.bus.emit('tray-command', 'show');
    expect(m.snapshot()).toMatchObject({ hidden: false, mode: 'normal' });
    expect(c.last('setPaused')).toEqual([false]);
    expect(h.made.runtimes[0]?.extra.at(-1)).toEqual(['resumePlayback']);
    h.env.advance(HIDE_MS);
    expect(h.sent('plugin:window|show')).toHaveLength(0);
  });

  it('while hidden the controllers stay paused in mode normal; at the end of 15 minutes they resume unless paused', async () => {
    const h = harness();
    const m = await mount(h);
    const c = h.made.controllers[0]!;
    m.hideFor15Min();
    expect(c.last('setPaused')).toEqual([true]);
    h.env.advance(HIDE_MS - 1);
    expect(m.hidden()).toBe(true);
    h.env.advance(1);
    expect(m.hidden()).toBe(false);
    expect(h.sent('plugin:window|show')).toHaveLength(1);
    expect(c.last('setPaused')).toEqual([false]);

    h.bus.emit('tray-command', 'toggle_pause');
    m.hideFor15Min();
    h.env.advance(HIDE_MS);
    expect(c.last('setPaused')).toEqual([true]);
  });

  it('a second hide restarts the 15 minutes', async () => {
    const h = harness();
    const m = await mount(h);
    m.hideFor15Min();
    h.env.advance(HIDE_MS - 1000);
    m.hideFor15Min();
    h.env.advance(2000);
    expect(m.hidden()).toBe(true);
    h.env.advance(HIDE_MS);
    expect(m.hidden()).toBe(false);
    expect(h.sent('plugin:window|show')).toHaveLength(1);
  });

  it('recall walks to the pointer; go_home goes home', async () => {
    const h = harness({ dpr: 2 });
    await mount(h);
    h.pointer = { clientX: 1600, clientY: 100 };
    h.bus.emit('tray-command', 'recall');
    await flush();
    h.bus.emit('tray-command', 'go_home');
    const c = h.made.controllers[0]!;
    expect(c.last('recallTo')).toEqual([300]);
    expect(c.named('goHome')).toHaveLength(1);
  });

  it('a page loaded while its window is unmapped shows the window again', async () => {
    const h = harness();
    h.deps.documentHidden = () => true;
    await mount(h);
    expect(h.sent('plugin:window|show')).toHaveLength(1);
    const h2 = harness();
    await mount(h2);
    expect(h2.sent('plugin:window|show')).toHaveLength(0);
  });
});

describe('the shown region', () => {
  const sprite = { x: 392, y: 192, width: 216, height: 216 };
  const lastRegion = (h: Harness) => h.sent('set_shown_region').at(-1);

  it('holds the sprite once ready, a panel from the next tick of the pointer loop, and nothing new while at rest', async () => {
    const h = harness();
    await mount(h);
    expect(lastRegion(h)).toEqual({ boxes: [sprite] });
    let status: { left: number; top: number; right: number; bottom: number } | null = { left: 420, top: 40, right: 580, bottom: 180 };
    h.seams.panelBoxes = () => ({ statusPanel: status, contextMenu: null, chatPanel: null });
    h.env.advance(60);
    await flush();
    // The panel with room for its shadow.
    expect(lastRegion(h)).toEqual({ boxes: [{ x: 384, y: 8, width: 232, height: 208 }, sprite] });
    const sends = h.sent('set_shown_region').length;
    h.env.advance(600);
    await flush();
    expect(h.sent('set_shown_region')).toHaveLength(sends);
    status = null;
    h.env.advance(60);
    await flush();
    expect(lastRegion(h)).toEqual({ boxes: [sprite] });
  });

  it('a walking sprite reaches ahead of itself; the page going away sends what is left: nothing', async () => {
    const h = harness();
    const m = await mount(h);
    const runtime = h.made.runtimes[0]!;
    for (let i = 1; i <= 3; i++) {
      runtime.setPositionPx(i * 12, 0);
      h.env.advance(60);
      await flush();
    }
    // 12 px a tick is 0.2 px/ms: 36 px more than at rest on every side.
    const grown = lastRegion(h) as { boxes: Array<{ x: number; width: number }> };
    expect(grown.boxes).toHaveLength(1);
    expect(grown.boxes[0]!.x).toBeLessThanOrEqual(400 + 36 - 42);
    expect(grown.boxes[0]!.width).toBeGreaterThanOrEqual(200 + 2 * 42);
    m.dispose();
    expect(lastRegion(h)).toEqual({ boxes: [] });
  });
});
