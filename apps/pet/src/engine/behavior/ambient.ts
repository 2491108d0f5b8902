// The sprite's ambient life: what it does by itself by hour and kind, which action may follow which, and the pace.

import type { ActionKey } from '../manifests';
import type { Personality, SubjectKind } from './types';

export interface WeightedRow<K extends string = ActionKey> {
  key: K;
  weight: number;
}

type Rows = ReadonlyArray<readonly [ActionKey, number]>;
interface HourBand {
  /** Last hour of the band (inclusive); bands run from the previous band's end. */
  until: number;
  rows: Rows;
}

export const AMBIENT_MIN_MS = 15_000;
export const AMBIENT_MAX_MS = 35_000;
export const WALK_MIN_MS = 240_000;
export const WALK_MAX_MS = 420_000;
export const HIGH_MEMORY_PERCENT = 80;
export const DWELL_MIN_MS = 4000;
export const DWELL_SPAN_MS = 6000;
/** An action's weight grows by its own size each 10 min since it last played, up to 3x. */
const WEIGHT_GROWTH_MS = 600_000;
const WEIGHT_GROWTH_CAP = 2;

export const AMBIENT_TABLE: Readonly<Record<SubjectKind, readonly HourBand[]>> = {
  human: [
    { until: 5, rows: [['yawn', 3], ['sit', 2], ['scratch_head', 1]] },
    { until: 8, rows: [['stretch', 3], ['greet_morning', 2], ['wave', 1], ['yawn', 2], ['scratch_head', 2]] },
    { until: 11, rows: [['think', 3], ['scratch_head', 3], ['fiddle_hair', 3], ['peek', 2], ['nod', 1], ['sit', 1]] },
    { until: 13, rows: [['sit', 3], ['yawn', 2], ['drink_water', 1], ['fiddle_hair', 2], ['comfort', 1]] },
    { until: 17, rows: [['think', 2], ['peek', 2], ['scratch_head', 3], ['fiddle_hair', 3], ['clap', 1], ['comfort', 1]] },
    { until: 21, rows: [['sit', 2], ['yawn', 2], ['think', 2], ['fiddle_hair', 2], ['scratch_head', 2]] },
    { until: 23, rows: [['yawn', 3], ['stretch', 2], ['sit', 2], ['wave_bye', 1]] },
  ],
  pet: [
    { until: 5, rows: [['yawn', 2], ['groom', 2], ['scratch', 1], ['lie_down', 2]] },
    { until: 8, rows: [['stretch', 3], ['greet_morning', 2], ['tail_wag', 2], ['yawn', 2], ['look_around', 1]] },
    { until: 11, rows: [['look_around', 3], ['tail_wag', 2], ['sniff', 2], ['scratch', 2], ['sit', 1]] },
    { until: 13, rows: [['sit', 2], ['yawn', 2], ['groom', 2], ['drink_water', 1], ['lie_down', 2]] },
    { until: 17, rows: [['look_around', 2], ['sniff', 2], ['groom', 2], ['scratch', 2], ['play', 1], ['tail_wag', 2]] },
    { until: 21, rows: [['sit', 2], ['yawn', 2], ['look_around', 2], ['groom', 2], ['scratch', 1]] },
    { until: 23, rows: [['yawn', 3], ['stretch', 2], ['lie_down', 2], ['groom', 1]] },
  ],
};

/** Appended to the hour's rows while the memory load is high. */
export const HIGH_MEMORY_ROWS: Readonly<Record<SubjectKind, Rows>> = {
  human: [['cheer', 2], ['clap', 2], ['surprised', 2]],
  pet: [['alert', 2], ['tail_wag', 2], ['jump', 1]],
};

export const FOLLOW_UPS: Readonly<Record<SubjectKind, Readonly<Record<ActionKey, readonly ActionKey[]>>>> = {
  human: {
    yawn: ['stretch', 'sit'],
    stretch: ['sit', 'yawn'],
    think: ['nod', 'scratch_head'],
    sit: ['yawn', 'think'],
    peek: ['wave', 'think'],
    scratch_head: ['think', 'yawn'],
    fiddle_hair: ['peek', 'think'],
    nod: ['think'],
    comfort: ['sit'],
  },
  pet: {
    yawn: ['stretch', 'lie_down', 'sit'],
    stretch: ['sit', 'lie_down'],
    look_around: ['sniff', 'sit'],
    sniff: ['look_around', 'groom'],
    sit: ['groom', 'yawn', 'scratch'],
    scratch: ['groom', 'sit'],
    lie_down: ['yawn'],
    groom: ['sit'],
    play: ['tail_wag', 'sit'],
    tail_wag: ['look_around'],
  },
};

export function isNightHour(hour: number): boolean {
  return hour >= 22 || hour < 6;
}

export function isHighMemory(percent: number): boolean {
  return percent >= HIGH_MEMORY_PERCENT;
}

/** The hour's rows for the kind, with the high-memory rows after them; an action may appear twice. */
export function ambientRows(kind: SubjectKind, hour: number, memPercent: number): Rows {
  const band = AMBIENT_TABLE[kind].find((b) => hour <= b.until) ?? AMBIENT_TABLE[kind][AMBIENT_TABLE[kind].length - 1]!;
  return isHighMemory(memPercent) ? [...band.rows, ...HIGH_MEMORY_ROWS[kind]] : band.rows;
}

/** A row's weight times 1 to 3 by the time since its action last played as ambient (never: the page's age). */
export function agedWeight(weight: number, now: number, lastPlayedAt: number | undefined): number {
  const elapsed = now - (lastPlayedAt ?? 0);
  return weight * (1 + Math.min(elapsed / WEIGHT_GROWTH_MS, WEIGHT_GROWTH_CAP));
}

export function followUpCandidates(kind: SubjectKind, action: ActionKey): readonly ActionKey[] {
  const table = FOLLOW_UPS[kind];
  return Object.hasOwn(table, action) ? table[action]! : [];
}

/** A weighted draw; null when the weights sum to nothing. */
export function pickWeighted<K extends string>(rows: ReadonlyArray<WeightedRow<K>>, random: () => number): K | null {
  let total = 0;
  for (const row of rows) total += row.weight;
  if (!(total > 0)) return null;
  let r = random() * total;
  for (const row of rows) {
    r -= row.weight;
    if (r <= 0) return row.key;
  }
  return rows[rows.length - 1]!.key;
}

export function ambientIntervalScale(hour: number, memPercent: number): number {
  if (isNightHour(hour)) return 1.8;
  return isHighMemory(memPercent) ? 0.6 : 1;
}

export function personalityAmbientScale(p: Personality | string): number {
  return p === 'quiet' ? 1.6 : p === 'lively' ? 0.7 : 1;
}

export function personalityWalkScale(p: Personality | string): number {
  return p === 'quiet' ? 1.8 : p === 'lively' ? 0.6 : 1;
}

/** Time until the next ambient sequence, for a uniform draw u in [0, 1). */
export function ambientDelayMs(u: number, hour: number, memPercent: number, p: Personality | string): number {
  return (AMBIENT_MIN_MS + u * (AMBIENT_MAX_MS - AMBIENT_MIN_MS)) * ambientIntervalScale(hour, memPercent)
    * personalityAmbientScale(p);
}

/** Time until the next roaming walk after an arrival, for a uniform draw u in [0, 1). */
export function walkDelayMs(u: number, hour: number, p: Personality | string): number {
  return (WALK_MIN_MS + u * (WALK_MAX_MS - WALK_MIN_MS)) * (isNightHour(hour) ? 2.5 : 1) * personalityWalkScale(p);
}

export type NextMove = 'ambient' | 'stay';

/** When a dwell ends: an ambient sequence or a further dwell, weighted by night and memory load. */
export function nextMoveRows(hour: number, memPercent: number): ReadonlyArray<WeightedRow<NextMove>> {
  return isHighMemory(memPercent)
    ? isNightHour(hour) ? ROWS_HIGH_NIGHT : ROWS_HIGH_DAY
    : isNightHour(hour) ? ROWS_NIGHT : ROWS_DAY;
}

const moveRows = (ambient: number, stay: number): ReadonlyArray<WeightedRow<NextMove>> =>
  [{ key: 'ambient', weight: ambient }, { key: 'stay', weight: stay }];
const ROWS_DAY = moveRows(3, 2);
const ROWS_NIGHT = moveRows(3, 5);
const ROWS_HIGH_DAY = moveRows(5, 2);
const ROWS_HIGH_NIGHT = moveRows(5, 5);
