import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { levelProgress, loadBondSummary, readBondRecord } from '../../src/pages/setting/bondSummary';
import { startFakeHost, type FakeHost } from '../support/fakeHost';

let host: FakeHost;
beforeEach(() => (host = startFakeHost()));
afterEach(() => host.dispose());

const companionFile = () => join(host.configDir, 'companion.json');

describe('bond card', () => {
  it.each([
    ['no file', null],
    ['no first day', { companion: { days: 9, interactions: 3, log: [] } }],
    ['an empty first day', { companion: { firstDay: '', days: 9 } }],
  ])('is absent with %s', async (_case, content) => {
    if (content) writeFileSync(companionFile(), JSON.stringify(content));
    expect(await loadBondSummary()).toBeNull();
  });

  it('shows days, interactions, level, progress and the achievements in table order', async () => {
    writeFileSync(companionFile(), JSON.stringify({
      companion: { firstDay: '2027-03-01', days: 7, lastDay: '2027-03-07', interactions: 25, log: [], counters: { feed: 7, headpat: 25 } },
    }));
    const bond = await loadBondSummary();
    expect(bond).toMatchObject({ days: 7, interactions: 25, level: 2, pct: Math.round(((95 - 40) / 110) * 100) });
    expect(bond!.achievements.map((a) => [a.id, a.achieved, a.progress])).toEqual([
      ['days7', true, 100], ['days30', false, 23], ['days100', false, 7], ['inter100', false, 25], ['inter500', false, 5],
      ['feed10', false, 70], ['headpat20', true, 100], ['petting10', false, 0],
    ]);
  });

  it.each([
    [39, 1], [40, 2], [149, 2], [150, 3], [399, 3], [400, 4], [799, 4], [800, 5],
  ])('a score of %i is level %i', (score, level) => {
    const r = readBondRecord({ firstDay: 'x', days: 0, interactions: score > 500 ? 500 : score, counters: {} })!;
    const days = score > 500 ? (score - 500) / 10 : 0;
    expect(levelProgress({ ...r, days }).level).toBe(level);
  });

  it('1000 interactions and no days count as 500: level 4; level 5 is always 100 %', () => {
    expect(levelProgress({ days: 0, interactions: 1000, counters: {} })).toEqual({ level: 4, pct: 25 });
    expect(levelProgress({ days: 200, interactions: 0, counters: {} })).toEqual({ level: 5, pct: 100 });
  });
});
