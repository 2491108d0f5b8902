import { readdirSync } from 'node:fs';
import { afterEach, describe, expect, it } from 'vitest';
import { setHostChannel } from '../../src/bridge/ipc';
import {
  achievementsOf,
  createCompanionStore,
  freshRecord,
  levelOf,
  levelProgress,
  localDateKey,
  todayCountOf,
  type CompanionRecord,
  type CompanionStorage,
  type StoredRead,
} from '../../src/pages/overlay/companion/bondRecord';
import { hostCompanionStorage } from '../../src/pages/overlay/companion/companionStorage';
import { startFakeHost } from '../support/fakeHost';

afterEach(() => setHostChannel(null));

// A store whose every read and write answers after a random delay, like a busy host.
function slowStorage(initial: unknown, seed = 7) {
  let state = seed;
  const random = () => (state = (state * 48271) % 2147483647) / 2147483647;
  let stored: unknown = initial === undefined ? undefined : structuredClone(initial);
  const later = <T>(value: () => T) => new Promise<T>((resolve) => setTimeout(() => resolve(value()), random() * 8));
  const storage: CompanionStorage & { stored: () => CompanionRecord } = {
    read: () => later<StoredRead>(() => ({ kind: 'value', value: structuredClone(stored ?? null) })),
    write: (record) => later(() => void (stored = structuredClone(record))),
    stored: () => stored as CompanionRecord,
  };
  return storage;
}

const record = (days: number, interactions: number, extra: Partial<CompanionRecord> = {}): CompanionRecord => ({
  ...freshRecord('2027-01-01'),
  days,
  interactions,
  ...extra,
});

let clockDate = new Date(2027, 2, 5, 10, 0, 0);
const clock = { date: () => new Date(clockDate) };

describe('levels and achievements', () => {
  it.each([
    [39, 1], [40, 2], [149, 2], [150, 3], [399, 3], [400, 4], [799, 4], [800, 5],
  ])('score %i is level %i', (score, level) => {
    expect(levelOf(record(Math.floor(score / 10), score % 10))).toBe(level);
  });

  it('counts at most 500 interactions; progress is within the level; level 5 is full', () => {
    expect(levelOf(record(0, 1000))).toBe(4);
    expect(levelProgress(record(9, 5))).toEqual({ level: 2, pct: 50 });
    expect(levelProgress(record(200, 0))).toEqual({ level: 5, pct: 100 });
  });

  it('measures feedings against their goal', () => {
    const feed = (n: number) => achievementsOf(record(0, 0, { counters: { feed: n } })).find((a) => a.id === 'feed10');
    expect(feed(7)).toEqual({ id: 'feed10', achieved: false, progress: 70 });
    expect(feed(15)).toEqual({ id: 'feed10', achieved: true, progress: 100 });
    expect(achievementsOf(record(0, 0)).map((a) => a.id)).toEqual([
      'days7', 'days30', 'days100', 'inter100', 'inter500', 'feed10', 'headpat20', 'petting10',
    ]);
  });

  it('writes the local date with two-digit month and day', () => {
    expect(localDateKey(new Date(2027, 2, 5, 23, 59))).toBe('2027-03-05');
    expect(todayCountOf(record(0, 3, { todayDate: '2027-03-04', todayCount: 3 }), '2027-03-05')).toBe(0);
  });
});

describe('updates', () => {
  it('counts one open a day and keeps the log short', async () => {
    const storage = slowStorage(undefined);
    const store = createCompanionStore(storage, clock);
    clockDate = new Date(2027, 2, 5, 10);
    expect(await store.recordDailyOpen()).toMatchObject({ firstOpenToday: true, data: { days: 1, lastDay: '2027-03-05' } });
    expect((await store.recordDailyOpen()).firstOpenToday).toBe(false);
    clockDate = new Date(2027, 2, 6, 0, 1);
    await store.recordDailyOpen();
    clockDate = new Date(2027, 2, 9, 8);
    await store.recordDailyOpen();
    expect(storage.stored()).toMatchObject({ days: 3, firstDay: '2027-03-05' });
    expect(storage.stored().log.map((e) => e.e)).toEqual(['open', 'open', 'open']);
  });

  it('drops the oldest entry at the 301st', async () => {
    const log = Array.from({ length: 300 }, (_, i) => ({ t: `t${i}`, e: 'click' }));
    const storage = slowStorage(record(1, 300, { log }));
    await createCompanionStore(storage, clock).recordInteraction('feed');
    const after = storage.stored().log;
    expect(after).toHaveLength(300);
    expect(after[0]!.t).toBe('t1');
    expect(after[299]).toEqual({ t: clock.date().toISOString(), e: 'feed' });
  });

  it('loses none of 50 interactions made at once, nor a daily open among them', async () => {
    const storage = slowStorage(undefined);
    const store = createCompanionStore(storage, clock);
    await Promise.all([
      store.recordDailyOpen(),
      ...Array.from({ length: 50 }, (_, i) => store.recordInteraction(i % 2 ? 'click' : 'headpat')),
    ]);
    expect(storage.stored()).toMatchObject({ interactions: 50, days: 1, todayCount: 50, counters: { click: 25, headpat: 25 } });
    expect(storage.stored().log).toHaveLength(51);
  });

  it('puts a record without log or with bad counts right and goes on updating it', async () => {
    const storage = slowStorage({ firstDay: '2026-01-01', days: 'x', interactions: 4, counters: { click: -1 }, mood: 'kept' });
    await createCompanionStore(storage, clock).recordInteraction('click');
    expect(storage.stored()).toMatchObject({ days: 0, interactions: 5, counters: { click: 1 }, mood: 'kept', firstDay: '2026-01-01' });
    expect(storage.stored().log).toHaveLength(1);
  });

  it('skips the update when the record cannot be read, and says so to the daily open', async () => {
    let writes = 0;
    const storage: CompanionStorage = {
      read: async () => ({ kind: 'unreadable', error: 'permission denied' }),
      write: async () => void writes++,
    };
    const store = createCompanionStore(storage, clock);
    await store.recordInteraction('click');
    await expect(store.recordDailyOpen()).rejects.toThrow(/unreadable/);
    expect(writes).toBe(0);
    expect(await store.loadCompanion()).toEqual(freshRecord(localDateKey(clock.date())));
  });
});

describe('companion.json on the host', () => {

  it('starts a fresh record over a file the host could not load and set aside, with no copy through the page', async () => {
    const host = startFakeHost();
    const path = `${host.configDir}/companion.json`;
    const broken = '{"companion": {"firstDay": "2020-01-01", "days": 900';
    host.files.set(path, broken);
    const store = createCompanionStore(hostCompanionStorage(), clock);
    await store.recordInteraction('chat');
    const aside = readdirSync(host.configDir).filter((name) => /^companion\.json\.bad-\d+$/.test(name));
    expect(aside).toHaveLength(1);
    expect(host.files.get(`${host.configDir}/${aside[0]}`)).toBe(broken);
    expect(JSON.parse(host.files.get(path)!).companion).toMatchObject({ interactions: 1, days: 0 });
    const load = host.sent.find((r) => r.cmd === 'plugin:store|load');
    expect(load?.args).toMatchObject({ path, options: { autoSave: false, defaults: {} } });
    expect(host.commands().filter((c) => c.startsWith('plugin:fs|'))).toEqual([]);
  });

  it('saves nothing while the store cannot be opened', async () => {
    const host = startFakeHost();
    const path = `${host.configDir}/companion.json`;
    const broken = '{"companion": [';
    host.files.set(path, broken);
    host.failOnce('plugin:store|load', 'failed to parse store file; setting it aside failed: Permission denied');
    const store = createCompanionStore(hostCompanionStorage(), clock);
    await store.recordInteraction('chat');
    expect(host.files.get(path)).toBe(broken);
    expect(host.commands()).not.toContain('plugin:store|save');
  });
});
