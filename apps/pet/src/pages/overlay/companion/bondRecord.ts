// The bond record kept with the user in companion.json: days together, interactions, a short log,
// and what follows from it (level, progress, achievements). Plain logic; the storage is injected.

import { createSerialQueue } from '../../../engine/serialQueue';

export const COMPANION_FILE = 'companion.json';
export const COMPANION_KEY = 'companion';
export const LOG_LIMIT = 300;
export const LEVEL_THRESHOLDS = [0, 40, 150, 400, 800] as const;
export const INTERACTION_SCORE_CAP = 500;

export type InteractionKind = 'click' | 'headpat' | 'petting' | 'drag' | 'feed' | 'chat';
export type EventKind = 'open' | InteractionKind;

export interface LogEntry {
  t: string;
  e: string;
}

export interface CompanionRecord {
  firstDay: string;
  days: number;
  lastDay: string;
  interactions: number;
  log: LogEntry[];
  counters?: Record<string, number>;
  todayDate?: string;
  todayCount?: number;
  [other: string]: unknown;
}

export interface Achievement {
  id: string;
  goal: number;
  measure: (record: CompanionRecord) => number;
}

const counter = (kind: string) => (r: CompanionRecord) => r.counters?.[kind] ?? 0;

export const ACHIEVEMENTS: readonly Achievement[] = [
  { id: 'days7', goal: 7, measure: (r) => r.days },
  { id: 'days30', goal: 30, measure: (r) => r.days },
  { id: 'days100', goal: 100, measure: (r) => r.days },
  { id: 'inter100', goal: 100, measure: (r) => r.interactions },
  { id: 'inter500', goal: 500, measure: (r) => r.interactions },
  { id: 'feed10', goal: 10, measure: counter('feed') },
  { id: 'headpat20', goal: 20, measure: counter('headpat') },
  { id: 'petting10', goal: 10, measure: counter('petting') },
];

const two = (n: number) => String(n).padStart(2, '0');

// Local date as YYYY-MM-DD; every date of the record and of the overlay's daily keys uses it.
export function localDateKey(date: Date = new Date()): string {
  return `${String(date.getFullYear()).padStart(4, '0')}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

export function freshRecord(today: string): CompanionRecord {
  return { firstDay: today, days: 0, lastDay: '', interactions: 0, log: [] };
}

const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0;
const count = (v: unknown): number => (isCount(v) ? v : 0);
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

// A stored value with a firstDay, with every field a later update relies on put right; null when it is no record.
export function normaliseRecord(value: unknown): CompanionRecord | null {
  if (!isObject(value) || typeof value.firstDay !== 'string' || value.firstDay === '') return null;
  const record: CompanionRecord = {
    ...value,
    firstDay: value.firstDay,
    days: count(value.days),
    lastDay: typeof value.lastDay === 'string' ? value.lastDay : '',
    interactions: count(value.interactions),
    log: Array.isArray(value.log)
      ? value.log.filter((e): e is LogEntry => isObject(e) && typeof e.t === 'string' && typeof e.e === 'string')
      : [],
  };
  if (value.counters !== undefined) {
    const counters: Record<string, number> = {};
    if (isObject(value.counters)) for (const [k, v] of Object.entries(value.counters)) if (isCount(v)) counters[k] = v;
    record.counters = counters;
  }
  if (value.todayDate !== undefined || value.todayCount !== undefined) {
    record.todayDate = typeof value.todayDate === 'string' ? value.todayDate : '';
    record.todayCount = count(value.todayCount);
  }
  return record;
}

function appendLog(record: CompanionRecord, entry: LogEntry): void {
  record.log.push(entry);
  if (record.log.length > LOG_LIMIT) record.log.splice(0, record.log.length - LOG_LIMIT);
}

export function scoreOf(record: CompanionRecord): number {
  return record.days * 10 + Math.min(record.interactions, INTERACTION_SCORE_CAP);
}

export function levelOf(record: CompanionRecord): number {
  const score = scoreOf(record);
  let level = 1;
  LEVEL_THRESHOLDS.forEach((low, i) => {
    if (score >= low) level = i + 1;
  });
  return level;
}

export function levelProgress(record: CompanionRecord): { level: number; pct: number } {
  const level = levelOf(record);
  if (level >= LEVEL_THRESHOLDS.length) return { level, pct: 100 };
  const low = LEVEL_THRESHOLDS[level - 1]!;
  const high = LEVEL_THRESHOLDS[level]!;
  const pct = Math.round(((scoreOf(record) - low) / (high - low)) * 100);
  return { level, pct: Math.min(100, Math.max(0, pct)) };
}

export function achievementsOf(record: CompanionRecord): { id: string; achieved: boolean; progress: number }[] {
  return ACHIEVEMENTS.map(({ id, goal, measure }) => {
    const value = measure(record);
    return { id, achieved: value >= goal, progress: Math.min(100, Math.round((value / goal) * 100)) };
  });
}

export function todayCountOf(record: CompanionRecord, today: string = localDateKey()): number {
  return record.todayDate === today ? (record.todayCount ?? 0) : 0;
}

// What the storage found: a value (maybe none), or a failure that must not be written over.
export type StoredRead = { kind: 'value'; value: unknown } | { kind: 'unreadable'; error: string };

export interface CompanionStorage {
  /** The value under "companion"; a broken file is set aside by the storage and reads as no value. */
  read(): Promise<StoredRead>;
  write(record: CompanionRecord): Promise<void>;
}

export interface CompanionClock {
  /** Wall clock. */
  date(): Date;
}

export interface CompanionStore {
  loadCompanion(): Promise<CompanionRecord>;
  saveCompanion(record: CompanionRecord): Promise<void>;
  recordDailyOpen(): Promise<{ data: CompanionRecord; firstOpenToday: boolean }>;
  recordInteraction(kind: InteractionKind): Promise<void>;
}

export function createCompanionStore(storage: CompanionStorage, clock: CompanionClock = { date: () => new Date() }): CompanionStore {
  // Every update of this page runs alone, so none reads a record another is about to replace.
  const queued = createSerialQueue();

  async function readForUpdate(): Promise<CompanionRecord> {
    const read = await storage.read();
    if (read.kind === 'unreadable') throw new Error(`companion record unreadable: ${read.error}`);
    return normaliseRecord(read.value) ?? freshRecord(localDateKey(clock.date()));
  }

  async function loadCompanion(): Promise<CompanionRecord> {
    try {
      return await readForUpdate();
    } catch {
      return freshRecord(localDateKey(clock.date()));
    }
  }

  async function saveCompanion(record: CompanionRecord): Promise<void> {
    try {
      await storage.write(record);
    } catch {
      // a failed save loses this change only; the next update starts from what is stored
    }
  }

  const recordDailyOpen = () =>
    queued(async () => {
      const record = await readForUpdate();
      const now = clock.date();
      const today = localDateKey(now);
      const firstOpenToday = record.lastDay !== today;
      if (firstOpenToday) {
        record.days += 1;
        record.lastDay = today;
        appendLog(record, { t: now.toISOString(), e: 'open' });
        await saveCompanion(record);
      }
      return { data: record, firstOpenToday };
    });

  const recordInteraction = (kind: InteractionKind) =>
    queued(async () => {
      const record = await readForUpdate();
      const now = clock.date();
      const today = localDateKey(now);
      record.interactions += 1;
      record.counters = record.counters ?? {};
      record.counters[kind] = (record.counters[kind] ?? 0) + 1;
      if (record.todayDate !== today) {
        record.todayDate = today;
        record.todayCount = 0;
      }
      record.todayCount = (record.todayCount ?? 0) + 1;
      appendLog(record, { t: now.toISOString(), e: kind });
      await saveCompanion(record);
    }).catch(() => undefined);

  return { loadCompanion, saveCompanion, recordDailyOpen, recordInteraction };
}
