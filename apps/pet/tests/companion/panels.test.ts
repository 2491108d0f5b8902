import { beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../../src/i18n/runtime';
import { en } from '../../src/i18n/tables/en';
import { freshRecord, type CompanionRecord } from '../../src/pages/overlay/companion/bondRecord';
import { createSliderCommit, menuEntries, placeMenu, type MenuDeps } from '../../src/pages/overlay/companion/menu';
import { createStatusPanel, energyOf } from '../../src/pages/overlay/companion/panels';
import { flush, memoryStorage, testContext } from './support';

beforeEach(async () => {
  await i18n.changeLanguage('en');
});

function panelRig(record: CompanionRecord = freshRecord('2026-03-02')) {
  const ctx = testContext();
  const storage = memoryStorage();
  const said: string[] = [];
  const recorded: string[] = [];
  let menuClosed = 0;
  const panel = createStatusPanel({
    ctx,
    storage,
    loadCompanion: async () => record,
    recordInteraction: async (kind) => void recorded.push(kind),
    say: (text) => void said.push(text),
    closeMenu: () => void menuClosed++,
  });
  return { ctx, storage, said, recorded, panel, menuClosed: () => menuClosed };
}

describe('feeding', () => {
  it('feeds three times a day, then answers "full" with no reaction and no record; midnight starts again', async () => {
    const rig = panelRig();
    for (let i = 0; i < 4; i++) await rig.panel.feedSprite('water');
    expect(rig.said).toEqual([en['bubble.feed.water'], en['bubble.feed.water'], en['bubble.feed.water'], en['bubble.feed.full']]);
    expect(rig.recorded).toEqual(['feed', 'feed', 'feed']);
    expect(rig.ctx.ctl.played).toHaveLength(3);
    expect(rig.ctx.ctl.played[0]!.keys).toEqual(['drink_water', 'sit', 'nod']);
    expect(rig.storage.getItem('cp_feed_water_2026-03-02')).toBe('3');
    expect(rig.panel.stats.get()).toMatchObject({ water: 3, snack: 0 });
    expect(rig.menuClosed()).toBe(4);
    rig.ctx.env.advance(12 * 3_600_000);
    await rig.panel.feedSprite('water');
    expect(rig.said.at(-1)).toBe(en['bubble.feed.water']);
    expect(rig.storage.getItem('cp_feed_water_2026-03-03')).toBe('1');
  });

  it.each([
    [0, 0, 25, 40],
    [3, 3, 6, 96],
    [3, 3, 50, 100],
    [0, 0, 0, 30],
  ])('energy with %i water, %i treats and %i interactions today is %i', (water, snack, today, energy) => {
    expect(energyOf(water, snack, today)).toBe(energy);
  });

  it('computes the figures from the record and hides itself 5 s after it opens', async () => {
    const rig = panelRig({ ...freshRecord('2026-01-01'), days: 9, interactions: 5, todayDate: '2026-03-02', todayCount: 25 });
    rig.panel.showStatusPanel();
    await flush();
    expect(rig.panel.stats.get()).toEqual({ days: 9, inter: 5, level: 2, pct: 50, energy: 40, water: 0, snack: 0 });
    rig.ctx.env.advance(4999);
    expect(rig.panel.visible.get()).toBe(true);
    rig.panel.cancelAutoHide();
    rig.ctx.env.advance(10_000);
    expect(rig.panel.visible.get()).toBe(true);
    rig.panel.armAutoHide();
    rig.ctx.env.advance(5000);
    expect(rig.panel.visible.get()).toBe(false);
  });
});

describe('context menu', () => {
  it('sits inside the window by its measured height, 8 px from the edges', () => {
    const view = { left: 0, top: 0, right: 1280, bottom: 720 };
    expect(placeMenu({ x: 1270, y: 700 }, { width: 188, height: 440 }, view)).toEqual({ left: 1280 - 188 - 8, top: 720 - 440 - 8 });
    expect(placeMenu({ x: 100, y: 50 }, { width: 188, height: 440 }, view)).toEqual({ left: 100, top: 50 });
    expect(placeMenu({ x: 0, y: 600 }, { width: 188, height: 900 }, view)).toEqual({ left: 8, top: 8 });
    // A window kept 27 px below a top panel: the screen shows its top 741 px only.
    const shown = { left: 0, top: 0, right: 1366, bottom: 741 };
    expect(placeMenu({ x: 1300, y: 700 }, { width: 188, height: 453 }, shown)).toEqual({ left: 1366 - 188 - 8, top: 741 - 453 - 8 });
    // A window over a 31 px top panel: the menu stays below the panel's strip.
    expect(placeMenu({ x: 40, y: 10 }, { width: 188, height: 453 }, { left: 0, top: 31, right: 1280, bottom: 800 })).toEqual({ left: 40, top: 39 });
  });

  it('has 13 entries and 4 dividers; mode entries toggle; go home waits for a home', () => {
    let mode: 'normal' | 'paused' | 'quiet' = 'paused';
    const ran: string[] = [];
    const deps: MenuDeps = {
      t: (k) => i18n.t(k),
      mode: () => mode,
      setMode: (m) => void (mode = m),
      hideFor15Min: () => void ran.push('hide'),
      focusIdle: () => true,
      toggleFocus: () => void ran.push('focus'),
      feed: (k) => void ran.push(k),
      openChat: () => void ran.push('chat'),
      homeX: () => null,
      goHome: () => void ran.push('home'),
      setHomeHere: () => void ran.push('sethome'),
      locked: () => false,
      setLocked: (l) => void ran.push(`lock:${l}`),
      opacity: () => 0.55,
      makeShareCard: () => void ran.push('card'),
      openSettings: () => void ran.push('settings'),
      close: () => void ran.push('close'),
    };
    const entries = menuEntries(deps);
    const items = entries.filter((e) => e.kind === 'item');
    expect(items.length + entries.filter((e) => e.kind === 'opacity').length).toBe(13);
    expect(entries.filter((e) => e.kind === 'divider')).toHaveLength(4);
    expect(items.map((e) => e.label)).toContain(en['menu.resume']);
    expect(entries.find((e) => e.kind === 'opacity')).toMatchObject({ label: `${en['menu.opacity']} · 55%` });
    const goHome = items.find((e) => e.kind === 'item' && e.id === 'goHome');
    expect(goHome).toMatchObject({ disabled: true });
    (items[0] as { run(): void }).run();
    expect(mode).toBe('normal');
    (items[1] as { run(): void }).run();
    expect(mode).toBe('quiet');
    expect(ran.filter((r) => r === 'close')).toHaveLength(2);
  });

  it('a slider burst shows every step and writes the last value once, on release', () => {
    const shown: number[] = [];
    const written: number[] = [];
    const slider = createSliderCommit((v) => void shown.push(v), (v) => void written.push(v));
    for (const v of [0.9, 0.85, 0.8, 0.75]) slider.change(v);
    expect(written).toEqual([]);
    slider.commit();
    slider.commit();
    expect(shown).toEqual([0.9, 0.85, 0.8, 0.75]);
    expect(written).toEqual([0.75]);
  });
});
