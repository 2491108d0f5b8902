import { beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../../src/i18n/runtime';
import { en } from '../../src/i18n/tables/en';
import { freshRecord, localDateKey } from '../../src/pages/overlay/companion/bondRecord';
import { createFocusTimer, runOnReady, startTimedReactions, type ReactionDeps, type WeatherReply } from '../../src/pages/overlay/companion/reactions';
import { flush, memoryStorage, testContext } from './support';

beforeEach(async () => {
  await i18n.changeLanguage('en');
});

interface RigOptions {
  signals?: () => Record<string, unknown>;
  battery?: () => unknown;
  settings?: () => Record<string, unknown>;
  weather?: (city: string, signal: AbortSignal) => Promise<WeatherReply>;
  days?: number;
  date?: Date;
  /** `windowPerch` at the start; the rig's `setPerching` changes it. */
  perching?: boolean;
  foreground?: () => unknown;
}

function rig(o: RigOptions = {}) {
  const ctx = testContext();
  if (o.date) {
    const at = o.date.getTime() - ctx.env.now();
    ctx.env.wall.date = () => new Date(at + ctx.env.now());
    ctx.env.wall.hour = () => ctx.env.wall.date().getHours();
    ctx.env.wall.minute = () => ctx.env.wall.date().getMinutes();
  }
  ctx.env.host = (cmd) => {
    if (cmd === 'is_foreground_fullscreen') return false;
    if (cmd === 'get_system_signals') return o.signals?.() ?? { foregroundProcess: null, musicAppRunning: false, memPercent: 40, cpuPercent: 5 };
    if (cmd === 'get_battery_status') return o.battery?.() ?? { charging: false, percent: null };
    if (cmd === 'get_foreground_window_info') return o.foreground?.() ?? null;
    return null;
  };
  const storage = memoryStorage();
  const said: Array<[string, number | undefined]> = [];
  const suppressedLog: boolean[] = [];
  let weatherCalls = 0;
  let perching = o.perching ?? false;
  const perchWatchers = new Set<() => void>();
  let hidden = false;
  const overlayWatchers = new Set<() => void>();
  const setHidden = (value: boolean) => {
    hidden = value;
    overlayWatchers.forEach((w) => w());
  };
  const setPerching = (on: boolean) => {
    perching = on;
    perchWatchers.forEach((w) => w());
  };
  const deps: ReactionDeps = {
    ctx,
    storage,
    say: (text, ms) => void said.push([text, ms]),
    setSuppressed: (v) => {
      ctx.state.suppressed = v;
      suppressedLog.push(v);
    },
    readSettings: async () => o.settings?.() ?? {},
    onSettings: () => undefined,
    windowPerch: () => perching,
    watchWindowPerch: (changed) => {
      perchWatchers.add(changed);
      return () => void perchWatchers.delete(changed);
    },
    fetchWeather: (city, signal) => {
      weatherCalls++;
      return o.weather ? o.weather(city, signal) : Promise.resolve({ ok: false, text: '', temp: null });
    },
    view: () => ({ width: 1280, height: 720, ratio: 1 }),
    companionDays: () => o.days ?? 1,
    hidden: () => hidden,
    watchOverlay: (changed) => {
      overlayWatchers.add(changed);
      return () => void overlayWatchers.delete(changed);
    },
  };
  // Every wait the reactions arm, in ms, so a test can tell whose timer runs.
  const armed: number[] = [];
  const arm = ctx.env.timers.setTimeout;
  ctx.env.timers.setTimeout = (callback, ms) => (armed.push(ms), arm(callback, ms));
  const reactions = startTimedReactions(deps);
  // Moves the clock in steps so each chain's awaited replies settle before its next run is due.
  const run = async (ms: number, step = 1000) => {
    await flush();
    for (let t = 0; t < ms; t += step) {
      ctx.env.advance(Math.min(step, ms - t));
      await flush();
    }
  };
  const count = (cmd: string) => ctx.env.calls.filter((c) => c.cmd === cmd).length;
  return { ctx, storage, said, suppressedLog, reactions, run, count, setPerching, perchWatchers, armed, setHidden, overlayWatchers,
    weatherCalls: () => weatherCalls, texts: () => said.map((s) => s[0]) };
}

describe('timers', () => {
  it.each([
    [0, 1, 1, 1],
    [8000, 2, 1, 1],
    [15_000, 2, 2, 1],
    [60_000, 8, 5, 2],
    [90_000, 12, 7, 2],
  ])('after %i ms: %i full-screen, %i signal and %i battery checks', async (ms, full, signals, battery) => {
    const r = rig();
    await r.run(ms);
    expect([r.count('is_foreground_fullscreen'), r.count('get_system_signals'), r.count('get_battery_status')]).toEqual([full, signals, battery]);
    r.reactions.stop();
    await r.run(60_000);
    expect(r.count('is_foreground_fullscreen')).toBe(full);
  });

  it('while the overlay is hidden asks the host nothing and arms no timer once the pending ones are spent; shown, every check runs at once', async () => {
    const r = rig({ perching: true, settings: () => ({ customReminderMins: 1, customReminderText: 'Stretch' }) });
    await r.run(20_000);
    const asked = ['is_foreground_fullscreen', 'get_system_signals', 'get_battery_status', 'get_foreground_window_info'];
    const before = asked.map(r.count);
    const weather = r.weatherCalls();
    r.setHidden(true);
    // Each timer already armed runs out once; after that nothing is armed while the overlay stays hidden.
    await r.run(120_000);
    const armedWhileHidden = r.armed.length;
    await r.run(13 * 60_000, 5000);
    expect(r.armed.length).toBe(armedWhileHidden);
    expect(asked.map(r.count)).toEqual(before);
    expect(r.weatherCalls()).toBe(weather);
    expect(r.texts()).not.toContain('Stretch');
    r.setHidden(false);
    await r.run(0);
    expect(asked.map(r.count)).toEqual(before.map((n) => n + 1));
    // The reminder fell due while hidden: it comes once shown; the periods go on from the show.
    expect(r.texts()).toContain('Stretch');
    await r.run(8000);
    expect(r.count('is_foreground_fullscreen')).toBe(before[0]! + 2);
    r.reactions.stop();
    expect(r.overlayWatchers.size).toBe(0);
  });

  it('reacts to memory from 85 %, not 84.9, and again only after 15 minutes; CPU from 90 %', async () => {
    let mem = 84.9;
    let cpu = 89;
    const r = rig({ signals: () => ({ foregroundProcess: null, musicAppRunning: false, memPercent: mem, cpuPercent: cpu }) });
    await r.run(1000);
    expect(r.said).toEqual([]);
    mem = 85;
    cpu = 90;
    await r.run(15_000);
    expect(r.texts()).toEqual([en['bubble.memHigh'], en['bubble.cpuHigh']]);
    await r.run(600_000, 15_000);
    expect(r.said).toHaveLength(2);
    await r.run(320_000, 15_000);
    expect(r.said).toHaveLength(4);
  });

  it('dances to music at once, then 20 to 45 s later; falls back when dance is refused', async () => {
    const r = rig({ signals: () => ({ foregroundProcess: null, musicAppRunning: true, memPercent: 1, cpuPercent: 1 }) });
    r.ctx.env.queueRandom(0, 0.99, 0);
    r.ctx.ctl.refuse = true;
    await r.run(1000);
    expect(r.ctx.ctl.played.map((p) => [p.keys[0], p.mult])).toEqual([['dance', 3], ['play', 2]]);
    expect(r.texts()).toEqual([en['bubble.music.0']]);
    await r.run(15_000);
    expect(r.said).toHaveLength(1);
    await r.run(15_000);
    expect(r.said).toHaveLength(2);
  });

  it('a meeting app in front suppresses the sprite until the next reply without it', async () => {
    let process: string | null = 'zoom.us';
    const r = rig({ signals: () => ({ foregroundProcess: process, musicAppRunning: true, memPercent: 99, cpuPercent: 99 }) });
    await r.run(1000);
    expect(r.ctx.state.suppressed).toBe(true);
    expect(r.said).toEqual([]);
    process = 'firefox';
    await r.run(15_000);
    expect(r.ctx.state.suppressed).toBe(false);
    expect(r.said.length).toBeGreaterThan(0);
  });

  it.each([
    [{ charging: false, percent: 20 }, 1],
    [{ charging: false, percent: 21 }, 0],
    [{ charging: true, percent: 5 }, 0],
    [{ charging: false, percent: null }, 0],
    [null, 0],
  ])('battery %j gives %i reactions', async (battery, n) => {
    const r = rig({ battery: () => battery });
    await r.run(1000);
    expect(r.texts().filter((t) => t === en['bubble.lowBattery'])).toHaveLength(n);
  });

  it('repeats the custom reminder every interval from when it was first seen, and restarts it after a switch-off', async () => {
    let mins = 30;
    const r = rig({ settings: () => ({ customReminderMins: mins, customReminderText: '  Stretch!  ' }) });
    await r.run(30 * 60_000 - 1000, 60_000);
    expect(r.texts()).toEqual([]);
    await r.run(2 * 60_000, 60_000);
    expect(r.texts()).toEqual(['Stretch!']);
    await r.run(30 * 60_000, 60_000);
    expect(r.texts()).toEqual(['Stretch!', 'Stretch!']);
    mins = 0;
    await r.run(60_000, 60_000);
    mins = 30;
    await r.run(29 * 60_000, 60_000);
    expect(r.said).toHaveLength(2);
  });
});

describe('perch', () => {
  const WINDOW = { left: 100, right: 430, top: 400, maximized: false };

  it('asks nothing and arms no timer of its own while perching is off', async () => {
    const r = rig();
    await r.run(60_000);
    expect(r.count('get_foreground_window_info')).toBe(0);
    expect(r.armed.filter((ms) => ms === 1200)).toEqual([]);
    r.reactions.stop();
    expect(r.perchWatchers.size).toBe(0);
    r.setPerching(true);
    await r.run(5000);
    expect(r.count('get_foreground_window_info')).toBe(0);
  });

  it('starts when the setting turns on, asks every 1.2 s, clears the perch at once when it turns off and resumes as one chain', async () => {
    const r = rig({ foreground: () => WINDOW });
    await r.run(5000);
    r.setPerching(true);
    await r.run(0);
    expect(r.count('get_foreground_window_info')).toBe(1);
    await r.run(11_500, 100);
    expect(r.count('get_foreground_window_info')).toBe(10);
    expect(r.ctx.ctl.perches.at(-1)).toEqual({ minX: 130 - 640, maxX: 400 - 640, groundY: 360 - 400 });
    r.setPerching(false);
    expect(r.ctx.ctl.perches.at(-1)).toBeNull();
    await r.run(12_000, 100);
    expect(r.count('get_foreground_window_info')).toBe(10);
    // Off and on again while a check is on its way: still one chain.
    r.setPerching(true);
    r.setPerching(false);
    r.setPerching(true);
    await r.run(11_500, 100);
    expect(r.count('get_foreground_window_info')).toBe(20);
    r.reactions.stop();
    expect(r.ctx.ctl.perches.at(-1)).toBeNull();
  });

  it.each([
    ['330 px wide with its top at 400', WINDOW, { minX: 130 - 640, maxX: 400 - 640, groundY: -40 }, 0],
    ['300 px wide', { ...WINDOW, right: 400 }, null, 0],
    ['with its top at 240', { ...WINDOW, top: 240 }, null, 0],
    ['maximized', { ...WINDOW, maximized: true }, null, 1],
  ])('a foreground window %s: perch %j, %i walks to the right edge', async (_what, foreground, perch, strolls) => {
    const r = rig({ perching: true, foreground: () => foreground });
    await r.run(3600, 100);
    expect(r.count('get_foreground_window_info')).toBeGreaterThan(2);
    if (perch) expect(new Set(r.ctx.ctl.perches.map((p) => JSON.stringify(p)))).toEqual(new Set([JSON.stringify(perch)]));
    else expect(r.ctx.ctl.perches).toEqual([]);
    expect(r.ctx.ctl.strolls).toEqual(strolls ? [640 - 180] : []);
  });
});

describe('dates and weather', () => {
  it('greets a full-date birthday, a holiday and a milestone once a day', async () => {
    const r = rig({ date: new Date(2026, 11, 25, 9, 0), days: 30, settings: () => ({ birthday: '1990-12-25', nickname: '' }) });
    await r.run(16_000);
    expect(r.texts()).toEqual([
      en['bubble.birthday']!.replace('{{name}}', 'CritterPal'),
      en['bubble.holiday.christmas'],
      en['bubble.milestone']!.replace('{{n}}', '30'),
    ]);
    expect(r.storage.getItem('cp_daily_birthday_2026-12-25')).toBe('1');
    await r.run(3_600_000, 60_000);
    expect(r.said).toHaveLength(3);
  });

  it.each([
    [{ ok: true, text: '雨夹雪', temp: 10 }, ['bubble.weather.rain']],
    [{ ok: true, text: '小雪', temp: -2 }, ['bubble.weather.snow', 'bubble.weather.cold']],
    [{ ok: false, text: '', temp: 36 }, ['bubble.weather.hot']],
    [{ ok: true, text: '晴', temp: null }, []],
    [{ ok: true, text: '小雨', temp: 36 }, ['bubble.weather.rain', 'bubble.weather.hot']],
  ])('weather %j says %j', async (reply, keys) => {
    const r = rig({ weather: async () => reply as WeatherReply });
    await r.run(30_000);
    expect(r.texts()).toEqual(keys.map((k) => en[k]));
  });

  it('on a hot rainy day the rain line has its 8 s before the heat line takes its turn', async () => {
    const r = rig({ weather: async () => ({ ok: true, text: '中雨', temp: 37 }) });
    await r.run(20_000, 500);
    expect(r.said).toEqual([[en['bubble.weather.rain'], 8000]]);
    await r.run(7500, 500);
    expect(r.said).toHaveLength(1);
    await r.run(500, 500);
    expect(r.said).toEqual([[en['bubble.weather.rain'], 8000], [en['bubble.weather.hot'], 8000]]);
    expect(r.ctx.ctl.played.map((p) => p.keys[0])).toEqual(['peek', 'drink_water']);
  });

  it('a hung weather request times out and the next check still runs', async () => {
    let aborted = false;
    const r = rig({
      weather: (_city, signal) =>
        new Promise(() => signal.addEventListener('abort', () => (aborted = true))),
    });
    await r.run(20_000 + 15_000);
    expect(aborted).toBe(true);
    await r.run(1_800_000, 60_000);
    expect(r.weatherCalls()).toBe(2);
  });

  it('chimes once at the hour and sends to bed once an hour late at night', async () => {
    const r = rig({ date: new Date(2026, 2, 2, 23, 29, 30), settings: () => ({ hourlyChime: true }) });
    await r.run(2 * 60_000 + 1000, 10_000);
    expect(r.texts()).toEqual([en['bubble.sleepLate']]);
    await r.run(29 * 60_000, 60_000);
    expect(r.texts()).toEqual([en['bubble.sleepLate'], en['bubble.chime']!.replace('{{h}}', '0')]);
    await r.run(40 * 60_000, 60_000);
    expect(r.texts().filter((t) => t === en['bubble.sleepLate'])).toHaveLength(2);
  });
});

describe('focus and start', () => {
  it('runs 25 minutes of work, then 5 of break, then stops', () => {
    const ctx = testContext();
    const said: string[] = [];
    const focus = createFocusTimer(ctx, (t) => void said.push(t));
    focus.start();
    expect(focus.phase()).toBe('work');
    ctx.env.advance(1_500_000);
    expect(focus.phase()).toBe('break');
    ctx.env.advance(300_000);
    expect(focus.phase()).toBe('idle');
    expect(said).toEqual([en['focus.start'], en['focus.break'], en['focus.done']]);
    expect(ctx.env.pendingTimers()).toBe(0);
  });

  it('tells the days on the first start of day 2, a new level once, and nothing on day 1', async () => {
    const ctx = testContext();
    const storage = memoryStorage();
    const said: string[] = [];
    const open = (days: number, interactions: number, firstOpenToday: boolean) => async () => ({
      data: { ...freshRecord('2026-03-01'), days, interactions },
      firstOpenToday,
    });
    await runOnReady({ ctx, storage, say: (t) => void said.push(t), recordDailyOpen: open(1, 0, true) });
    ctx.env.advance(60_000);
    expect(said).toEqual([]);
    const ready = await runOnReady({ ctx, storage, say: (t) => void said.push(t), recordDailyOpen: open(2, 30, true) });
    expect(ready).toMatchObject({ level: 2, days: 2 });
    ctx.env.advance(8000);
    expect(said).toEqual([en['bubble.days']!.replace('{{n}}', '2')]);
    ctx.env.advance(12_000);
    expect(said.at(-1)).toBe(en['bubble.levelUp']!.replace('{{lv}}', '2'));
    await runOnReady({ ctx, storage, say: (t) => void said.push(t), recordDailyOpen: open(2, 31, false) });
    ctx.env.advance(60_000);
    expect(said).toHaveLength(2);
  });

  it('still tells the days when the page went away after the record counted the day, before the line was due', async () => {
    const ctx = testContext();
    const storage = memoryStorage();
    const said: string[] = [];
    const today = localDateKey(ctx.env.wall.date());
    const open = (firstOpenToday: boolean) => async () => ({ data: { ...freshRecord(today), days: 5, lastDay: today }, firstOpenToday });
    const first = await runOnReady({ ctx, storage, say: (t) => void said.push(t), recordDailyOpen: open(true) });
    ctx.env.advance(3000);
    first.cancel();
    // The record has counted the day: the next ready sees no first open any more.
    await runOnReady({ ctx, storage, say: (t) => void said.push(t), recordDailyOpen: open(false) });
    ctx.env.advance(8000);
    expect(said).toEqual([en['bubble.days']!.replace('{{n}}', '5')]);
    await runOnReady({ ctx, storage, say: (t) => void said.push(t), recordDailyOpen: open(false) });
    ctx.env.advance(60_000);
    expect(said).toHaveLength(1);
  });
});
