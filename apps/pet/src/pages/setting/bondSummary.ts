import { hostCall } from '../../engine/hostCall';
import { loadKeyValueStore } from '../../engine/hostStore';

// What the bond card shows, read from the record the overlay keeps in companion.json.
export const COMPANION_FILE = 'companion.json';
const RECORD_KEY = 'companion';

export const LEVEL_THRESHOLDS = [0, 40, 150, 400, 800] as const;

export const ACHIEVEMENT_GOALS: ReadonlyArray<{ id: string; goal: number; measure: (r: BondRecord) => number }> = [
  { id: 'days7', goal: 7, measure: (r) => r.days },
  { id: 'days30', goal: 30, measure: (r) => r.days },
  { id: 'days100', goal: 100, measure: (r) => r.days },
  { id: 'inter100', goal: 100, measure: (r) => r.interactions },
  { id: 'inter500', goal: 500, measure: (r) => r.interactions },
  { id: 'feed10', goal: 10, measure: (r) => r.counters.feed ?? 0 },
  { id: 'headpat20', goal: 20, measure: (r) => r.counters.headpat ?? 0 },
  { id: 'petting10', goal: 10, measure: (r) => r.counters.petting ?? 0 },
];

export interface BondRecord {
  days: number;
  interactions: number;
  counters: Record<string, number>;
}

export interface Achievement {
  id: string;
  achieved: boolean;
  progress: number;
}

export interface BondSummary {
  days: number;
  interactions: number;
  level: number;
  pct: number;
  achievements: Achievement[];
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
}

// A stored value without a first day is no record at all.
export function readBondRecord(value: unknown): BondRecord | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.firstDay !== 'string' || v.firstDay === '') return null;
  const counters: Record<string, number> = {};
  if (v.counters && typeof v.counters === 'object')
    for (const [kind, n] of Object.entries(v.counters as Record<string, unknown>)) counters[kind] = count(n);
  return { days: count(v.days), interactions: count(v.interactions), counters };
}

export function bondScore(r: BondRecord): number {
  return r.days * 10 + Math.min(r.interactions, 500);
}

export function levelProgress(r: BondRecord): { level: number; pct: number } {
  const score = bondScore(r);
  let level = 1;
  for (let i = LEVEL_THRESHOLDS.length - 1; i >= 0; i--)
    if (score >= LEVEL_THRESHOLDS[i]!) {
      level = i + 1;
      break;
    }
  if (level === LEVEL_THRESHOLDS.length) return { level, pct: 100 };
  const low = LEVEL_THRESHOLDS[level - 1]!;
  const high = LEVEL_THRESHOLDS[level]!;
  return { level, pct: Math.min(100, Math.max(0, Math.round(((score - low) / (high - low)) * 100))) };
}

export function achievementsOf(r: BondRecord): Achievement[] {
  return ACHIEVEMENT_GOALS.map(({ id, goal, measure }) => {
    const value = measure(r);
    return { id, achieved: value >= goal, progress: Math.min(100, Math.round((value / goal) * 100)) };
  });
}

export function summarizeBond(r: BondRecord): BondSummary {
  return { days: r.days, interactions: r.interactions, ...levelProgress(r), achievements: achievementsOf(r) };
}

// Null when there is no record yet or it cannot be read: the card then stays away.
export async function loadBondSummary(): Promise<BondSummary | null> {
  try {
    const path = await hostCall<string>('combine_config_path', { config_name: COMPANION_FILE });
    const store = await loadKeyValueStore(path, {});
    const record = readBondRecord(await store.get<unknown>(RECORD_KEY));
    return record ? summarizeBond(record) : null;
  } catch {
    return null;
  }
}
