// The sprite's timed and system reactions while it is on screen: suppression, music, load, battery, perch,
// settings and reminder, dates, weather, the clock and two sprites together; and the lines of a fresh start.

import type { Perch } from '../../../engine/behavior/types';
import { levelOf, localDateKey, type CompanionRecord } from './bondRecord';
import { playKeys, reactionGate, type CompanionContext } from './context';

export const MEETING_APPS = ['zoom', 'teams', 'wemeet', 'tencentmeeting', 'voovmeeting', 'webex', 'skype', 'feishumeeting'];
export const HOLIDAYS: Readonly<Record<string, string>> = {
  '01-01': 'newyear',
  '02-14': 'valentine',
  '06-01': 'children',
  '12-25': 'christmas',
};
export const DAY_MILESTONES = [7, 30, 100, 365];
export const LOAD_REACTION_SPACING_MS = 900_000;
export const BATTERY_REACTION_SPACING_MS = 1_800_000;
export const LATE_NIGHT_SPACING_MS = 3_600_000;
export const INVITE_SPACING_MS = 259_200_000;
export const WEATHER_TIMEOUT_MS = 15_000;
export const WEATHER_LINE_MS = 8000;

export interface WeatherReply {
  ok: boolean;
  text: string;
  temp: number | null;
}

export interface ReactionDeps {
  ctx: CompanionContext;
  storage: Storage;
  say(text: string, ms?: number, speak?: boolean): void;
  setSuppressed(value: boolean): void;
  /** settings.json's "app"; undefined when missing; rejects when unreadable. */
  readSettings(): Promise<Record<string, unknown> | undefined>;
  /** Copies of the settings this page keeps for other features. */
  onSettings(values: { nickname: string; speakLines: boolean; hourlyChime: boolean }): void;
  windowPerch(): boolean;
  /** Calls back on every change of `windowPerch`; returns the stop. */
  watchWindowPerch(changed: () => void): () => void;
  fetchWeather(city: string, signal: AbortSignal): Promise<WeatherReply>;
  /** The window's inner size and pixel ratio, read at each perch check. */
  view(): { width: number; height: number; ratio: number };
  /** Companion days as at ready. */
  companionDays(): number;
  /** The overlay is hidden: nothing it would show can be seen. */
  hidden(): boolean;
  /** Calls back on every change of the overlay's state, `hidden` among it; returns the stop. */
  watchOverlay(changed: () => void): () => void;
}

const asText = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
const asNumber = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

// Rejects when the work is not done in time, so one hung request never stops the next check.
export function withinMs<T>(work: (signal: AbortSignal) => Promise<T>, ms: number, ctx: CompanionContext): Promise<T> {
  const controller = new AbortController();
  return new Promise<T>((resolve, reject) => {
    const timer = ctx.env.timers.setTimeout(() => {
      controller.abort();
      reject(new Error(`timed out after ${ms} ms`));
    }, ms);
    work(controller.signal).then(
      (v) => (ctx.env.timers.clearTimeout(timer), resolve(v)),
      (e: unknown) => (ctx.env.timers.clearTimeout(timer), reject(e)),
    );
  });
}

export interface TimedReactions {
  stop(): void;
  /** Exposed for tests and the overlay's status. */
  readonly flags: { fullscreen: boolean; meeting: boolean };
}

export function startTimedReactions(deps: ReactionDeps): TimedReactions {
  const { ctx, storage, say } = deps;
  const { env } = ctx;
  const handles = new Set<number>();
  let stopped = false;
  const flags = { fullscreen: false, meeting: false };
  const last = { music: null as number | null, mem: null as number | null, cpu: null as number | null, battery: null as number | null, night: null as number | null };
  let nextMusicAt = 0;
  let nextReminderAt: number | null = null;
  let hourlyChime = false;
  let lastChimedHour = -1;
  let maximizedMark = false;
  let perchSet = false;

  // Checks that fell due while the overlay was hidden: they wait, with no timer and no host call, for the show.
  const parked: (() => void | Promise<void>)[] = [];
  const due = (run: () => void | Promise<void>) => {
    if (stopped) return;
    if (deps.hidden()) parked.push(run);
    else void run();
  };
  const after = (ms: number, run: () => void | Promise<void>) => {
    if (stopped) return;
    const h = env.timers.setTimeout(() => {
      handles.delete(h);
      due(run);
    }, ms);
    handles.add(h);
  };
  const unwatchOverlay = deps.watchOverlay(() => {
    if (!stopped && !deps.hidden()) for (const run of parked.splice(0)) void run();
  });
  // A chain runs again only after its previous run (with its awaited replies) has finished.
  const chain = (firstMs: number, periodMs: number, run: () => Promise<void>) => {
    const step = async () => {
      try {
        await run();
      } catch {
        // a failing run changes nothing and runs again at its next period
      }
      after(periodMs, step);
    };
    if (firstMs === 0) due(step);
    else after(firstMs, step);
  };
  const every = (periodMs: number, run: () => void) => chain(periodMs, periodMs, async () => run());
  const spaced = (at: number | null, spacing: number) => at === null || env.now() - at > spacing;
  const recompute = () => deps.setSuppressed(flags.fullscreen || flags.meeting);
  const onceToday = (prefix: string, kind: string, date: string) => {
    const key = `${prefix}${kind}_${date}`;
    if (storage.getItem(key) !== null) return false;
    storage.setItem(key, '1');
    return true;
  };

  chain(0, 8000, async () => {
    flags.fullscreen = Boolean(await env.invoke<boolean>('is_foreground_fullscreen'));
    recompute();
  });

  chain(0, 15_000, async () => {
    const s = ((await env.invoke<Record<string, unknown> | null>('get_system_signals')) ?? {}) as Record<string, unknown>;
    const process = asText(s.foregroundProcess);
    flags.meeting = MEETING_APPS.some((name) => process.includes(name));
    recompute();
    if (ctx.mode() !== 'normal' || flags.fullscreen || flags.meeting) return;
    if (s.musicAppRunning === true && env.now() >= nextMusicAt) {
      nextMusicAt = env.now() + 20_000 + env.random() * 25_000;
      const mult = 2 + Math.floor(env.random() * 2);
      if (!playKeys(ctx, ['dance'], mult)) playKeys(ctx, ['play', 'zoomies', 'tail_wag', 'cheer', 'clap'], 2);
      say(ctx.t(`bubble.music.${Math.min(2, Math.floor(env.random() * 3))}`));
    }
    const mem = asNumber(s.memPercent);
    if (mem !== null && mem >= 85 && spaced(last.mem, LOAD_REACTION_SPACING_MS)) {
      last.mem = env.now();
      playKeys(ctx, ['cheer', 'clap', 'alert', 'tail_wag', 'jump']);
      say(ctx.t('bubble.memHigh'));
    }
    const cpu = asNumber(s.cpuPercent);
    if (cpu !== null && cpu >= 90 && spaced(last.cpu, LOAD_REACTION_SPACING_MS)) {
      last.cpu = env.now();
      playKeys(ctx, ['cheer', 'clap', 'alert', 'tail_wag']);
      say(ctx.t('bubble.cpuHigh'));
    }
  });

  chain(0, 60_000, async () => {
    const b = await env.invoke<{ percent?: unknown; charging?: unknown } | null>('get_battery_status');
    if (!b) return;
    const percent = asNumber(b.percent);
    if (percent === null || percent > 20 || b.charging !== false) return;
    if (!spaced(last.battery, BATTERY_REACTION_SPACING_MS) || !reactionGate(ctx)) return;
    last.battery = env.now();
    playKeys(ctx, ['yawn', 'lie_down', 'sit', 'think']);
    say(ctx.t('bubble.lowBattery'));
  });

  chain(0, 60_000, async () => {
    const s = (await deps.readSettings()) ?? {};
    hourlyChime = s.hourlyChime === true;
    deps.onSettings({ nickname: asText(s.nickname), speakLines: s.speakLines === true, hourlyChime });
    const mins = asNumber(s.customReminderMins) ?? 0;
    const text = asText(s.customReminderText);
    if (!(mins > 0 && text !== '')) {
      nextReminderAt = null;
      return;
    }
    nextReminderAt ??= env.now() + mins * 60_000;
    if (env.now() < nextReminderAt) return;
    nextReminderAt = env.now() + mins * 60_000;
    if (!reactionGate(ctx)) return;
    playKeys(ctx, ['wave', 'nod', 'drink_water', 'tail_wag']);
    say(text);
  });

  chain(15_000, 3_600_000, async () => {
    if (!reactionGate(ctx)) return;
    const s = (await deps.readSettings()) ?? {};
    const date = localDateKey(env.wall.date());
    const md = date.slice(-5);
    const name = asText(s.nickname);
    if (asText(s.birthday).slice(-5) === md && md !== '' && onceToday('cp_daily_', 'birthday', date)) {
      playKeys(ctx, ['celebrate', 'heart_hands', 'cheer', 'tail_wag', 'jump']);
      say(ctx.t('bubble.birthday', { name: name || ctx.t('brand.name') }), 8000);
    }
    if (asText(s.anniversary).slice(-5) === md && onceToday('cp_daily_', 'anniv', date)) {
      playKeys(ctx, ['heart_hands', 'comfort', 'blow_kiss', 'tail_wag']);
      say(ctx.t('bubble.anniversary'), 8000);
    }
    const holiday = HOLIDAYS[md];
    if (holiday && onceToday('cp_daily_', 'holiday', date)) say(ctx.t(`bubble.holiday.${holiday}`), 8000);
    const days = deps.companionDays();
    if (DAY_MILESTONES.includes(days) && onceToday('cp_daily_', 'milestone', date))
      say(ctx.t('bubble.milestone', { n: days }), 8000);
  });

  chain(20_000, 1_800_000, async () => {
    if (!reactionGate(ctx)) return;
    const s = (await deps.readSettings()) ?? {};
    const reply = await withinMs((signal) => deps.fetchWeather(asText(s.weatherCity), signal), WEATHER_TIMEOUT_MS, ctx);
    const text = reply.ok ? reply.text : '';
    const temp = asNumber(reply.temp);
    const date = localDateKey(env.wall.date());
    const due: Array<{ keys: string[]; line: string }> = [];
    if (text.includes('雨')) {
      if (onceToday('cp_weather_', 'rain', date)) due.push({ keys: ['peek', 'comfort', 'sit', 'lie_down'], line: 'bubble.weather.rain' });
    } else if (text.includes('雪') && onceToday('cp_weather_', 'snow', date)) {
      due.push({ keys: ['play', 'jump', 'cheer', 'tail_wag'], line: 'bubble.weather.snow' });
    }
    if (temp !== null && temp >= 35) {
      if (onceToday('cp_weather_', 'hot', date)) due.push({ keys: ['drink_water', 'sit', 'yawn'], line: 'bubble.weather.hot' });
    } else if (temp !== null && temp <= 0 && onceToday('cp_weather_', 'cold', date)) {
      due.push({ keys: ['comfort', 'sit', 'groom'], line: 'bubble.weather.cold' });
    }
    // A rainy hot day has two lines: each gets its turn instead of the second hiding the first at once.
    due.forEach(({ keys, line }, i) => {
      const react = () => {
        playKeys(ctx, keys);
        say(ctx.t(line), WEATHER_LINE_MS);
      };
      if (i === 0) react();
      else after(i * WEATHER_LINE_MS, () => void (reactionGate(ctx) && react()));
    });
  });

  every(60_000, () => {
    if (!reactionGate(ctx)) return;
    const hour = env.wall.hour();
    const minute = env.wall.minute();
    if (hourlyChime && minute === 0 && hour !== lastChimedHour) {
      lastChimedHour = hour;
      playKeys(ctx, ['wave', 'nod', 'tail_wag']);
      say(ctx.t('bubble.chime', { h: hour }));
    }
    if (((hour === 23 && minute >= 30) || hour < 5) && spaced(last.night, LATE_NIGHT_SPACING_MS)) {
      last.night = env.now();
      playKeys(ctx, ['yawn', 'stretch', 'lie_down', 'sit']);
      say(ctx.t('bubble.sleepLate'));
    }
  });

  every(90_000, () => {
    const main = ctx.mainRenderer();
    const second = ctx.secondRenderer();
    if (!main || !second || !reactionGate(ctx)) return;
    const dx = second.worldX - main.worldX;
    if (Math.abs(dx) < 320 && env.random() < 0.5) {
      main.setFacing(dx >= 0 ? 1 : -1);
      second.setFacing(dx >= 0 ? -1 : 1);
      say(ctx.t('bubble.together'));
    }
  });

  const setPerch = (perch: Perch | null) => {
    const c = ctx.controller();
    if (!c) return;
    if (perch === null && !perchSet) return;
    perchSet = perch !== null;
    c.setPerch(perch);
  };
  // The perch chain runs only while perching is on: it stops when it finds it off and starts again when it turns on.
  let perchRunning = false;
  const perchStep = async () => {
    if (stopped) return;
    if (!deps.windowPerch() || !ctx.controller()) {
      setPerch(null);
      perchRunning = false;
      return;
    }
    try {
      const info = await env.invoke<{ left: number; right: number; top: number; maximized: boolean } | null>(
        'get_foreground_window_info',
      );
      const view = deps.view();
      if (info && !info.maximized) {
        const d = view.ratio || 1;
        const left = info.left / d;
        const right = info.right / d;
        const top = info.top / d;
        if (top > 240 && right - left > 320) {
          setPerch({ minX: left + 30 - view.width / 2, maxX: right - 30 - view.width / 2, groundY: view.height / 2 - top });
          maximizedMark = false;
        } else setPerch(null);
      } else {
        setPerch(null);
        if (info?.maximized && !maximizedMark) {
          maximizedMark = true;
          ctx.controller()?.strollTo(view.width / 2 - 180);
        }
        if (!info) maximizedMark = false;
      }
    } catch {
      // a failed query skips this check
    }
    after(1200, perchStep);
  };
  const perchChanged = () => {
    if (stopped) return;
    if (!deps.windowPerch()) setPerch(null);
    else if (!perchRunning) {
      perchRunning = true;
      void perchStep();
    }
  };
  const unwatchPerch = deps.watchWindowPerch(perchChanged);
  perchChanged();

  return {
    flags,
    stop() {
      stopped = true;
      unwatchPerch();
      unwatchOverlay();
      parked.length = 0;
      for (const h of handles) env.timers.clearTimeout(h);
      handles.clear();
      if (perchSet) ctx.controller()?.setPerch(null);
      perchSet = false;
    },
  };
}

export interface ReadyDeps {
  ctx: CompanionContext;
  storage: Storage;
  say(text: string, ms?: number, speak?: boolean): void;
  recordDailyOpen(): Promise<{ data: CompanionRecord; firstOpenToday: boolean }>;
}

// The lines of a start: the days together, a new bond level, and at the top level an invitation.
// Resolves with the level and days the page keeps until it reloads; returns a cancel with them.
export async function runOnReady(deps: ReadyDeps): Promise<{ level: number; days: number; cancel(): void }> {
  const { ctx, storage, say } = deps;
  const handles: number[] = [];
  const later = (ms: number, run: () => void) =>
    handles.push(ctx.env.timers.setTimeout(() => reactionGate(ctx) && run(), ms));
  const cancel = () => handles.forEach((h) => ctx.env.timers.clearTimeout(h));

  const { data, firstOpenToday } = await deps.recordDailyOpen();
  const level = levelOf(data);
  const days = data.days;
  // The day's line is due on every start of a day counted in the record until it has been due once: a page
  // that goes away after the record counted the day, before its 8 s were up, leaves it to the next start.
  const today = localDateKey(ctx.env.wall.date());
  const doneKey = `cp_daily_days_${today}`;
  if (days > 1 && (firstOpenToday || data.lastDay === today) && storage.getItem(doneKey) === null) {
    handles.push(
      ctx.env.timers.setTimeout(() => {
        storage.setItem(doneKey, '1');
        if (reactionGate(ctx)) say(ctx.t('bubble.days', { n: days }));
      }, 8000),
    );
  }
  const lastLevel = Number(storage.getItem('cp_last_level') ?? '1');
  if (level > (Number.isFinite(lastLevel) ? lastLevel : 1)) {
    storage.setItem('cp_last_level', String(level));
    later(20_000, () => {
      playKeys(ctx, ['celebrate', 'cheer', 'heart_hands', 'tail_wag', 'jump']);
      say(ctx.t('bubble.levelUp', { lv: level }), 8000);
    });
  }
  if (level >= 5) {
    const wallMs = ctx.env.wall.date().getTime();
    const inviteAt = Number(storage.getItem('cp_invite_at') ?? '0');
    if (wallMs - (Number.isFinite(inviteAt) ? inviteAt : 0) > INVITE_SPACING_MS) {
      storage.setItem('cp_invite_at', String(wallMs));
      later(45_000, () => say(ctx.t('bubble.invite'), 8000));
    }
  }
  return { level, days, cancel };
}

export type FocusPhase = 'idle' | 'work' | 'break';
export const FOCUS_WORK_MS = 1_500_000;
export const FOCUS_BREAK_MS = 300_000;

export interface FocusTimer {
  phase(): FocusPhase;
  start(): void;
  stop(): void;
  subscribe(listener: () => void): () => void;
  dispose(): void;
}

// The 25-minute focus period and its 5-minute break; it runs in every mode.
export function createFocusTimer(ctx: CompanionContext, say: (text: string) => void): FocusTimer {
  let phase: FocusPhase = 'idle';
  let endAt = 0;
  let timer: number | null = null;
  const listeners = new Set<() => void>();
  const setPhase = (p: FocusPhase) => {
    phase = p;
    listeners.forEach((l) => l());
  };
  const halt = () => {
    if (timer !== null) ctx.env.timers.clearTimeout(timer);
    timer = null;
  };
  const tick = () => {
    timer = null;
    if (phase === 'idle') return;
    if (ctx.env.now() >= endAt) {
      if (phase === 'work') {
        playKeys(ctx, ['stretch', 'celebrate', 'cheer', 'tail_wag', 'jump']);
        say(ctx.t('focus.break'));
        endAt = ctx.env.now() + FOCUS_BREAK_MS;
        setPhase('break');
      } else {
        say(ctx.t('focus.done'));
        setPhase('idle');
        return;
      }
    }
    timer = ctx.env.timers.setTimeout(tick, 1000);
  };
  return {
    phase: () => phase,
    start() {
      halt();
      endAt = ctx.env.now() + FOCUS_WORK_MS;
      setPhase('work');
      say(ctx.t('focus.start'));
      timer = ctx.env.timers.setTimeout(tick, 1000);
    },
    stop() {
      halt();
      setPhase('idle');
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    dispose: halt,
  };
}
