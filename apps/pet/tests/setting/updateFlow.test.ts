import { afterEach, describe, expect, it, vi } from 'vitest';
import { HostError, setHostChannel } from '../../src/bridge/ipc';
import { HOST_ERROR_CODES } from '../../src/generated/errorCodes';
import { i18n } from '../../src/i18n/runtime';
import {
  mapUpdateError,
  PROGRESS_SHOW_MS,
  runClientUpdate,
  updateButtonText,
  updateStatusText,
  type UpdateState,
} from '../../src/pages/setting/update/updateFlow';
import { getUpdateState, resetUpdateStore, startClientUpdate } from '../../src/pages/setting/update/updateStore';
import type { DownloadEvent, UpdaterService } from '../../src/pages/setting/update/updaterService';

const t = (key: string, options?: Record<string, unknown>) =>
  `${key}${options ? JSON.stringify(options) : ''}`;

// An updater that plays the given events; `gate` holds the download until it resolves.
function scripted(
  events: DownloadEvent[],
  { version = '0.3.10', fail, gate }: { version?: string | null; fail?: unknown; gate?: Promise<void> } = {},
) {
  const calls: string[] = [];
  const updater: UpdaterService = {
    async check() {
      calls.push('check');
      if (version === null) return null;
      return {
        version,
        async downloadAndInstall(onEvent) {
          calls.push('download');
          for (const e of events) onEvent(e);
          await gate;
          if (fail !== undefined) throw fail;
        },
      };
    },
    async restart() {
      calls.push('restart');
    },
  };
  return { updater, calls };
}

const downloadedTotals = (states: UpdateState[]) =>
  states.flatMap((s) => (s.status === 'downloading' ? [s.downloaded] : []));

describe('runClientUpdate', () => {
  it('goes through checking, available, downloading with running totals, installing, then restarts', async () => {
    const seen: UpdateState[] = [];
    const { updater, calls } = scripted([
      { event: 'Started', data: { contentLength: 300 } },
      { event: 'Progress', data: { chunkLength: 100 } },
      { event: 'Progress', data: { chunkLength: 200 } },
      { event: 'Finished' },
    ]);
    let clock = 0;
    await runClientUpdate((s) => seen.push(s), updater, () => (clock += PROGRESS_SHOW_MS));
    expect(seen).toEqual([
      { status: 'checking' },
      { status: 'available', version: '0.3.10' },
      { status: 'downloading', downloaded: 0, total: 300 },
      { status: 'downloading', downloaded: 100, total: 300 },
      { status: 'downloading', downloaded: 300, total: 300 },
      { status: 'installing' },
      { status: 'restarting' },
    ]);
    expect(calls).toEqual(['check', 'download', 'restart']);
  });

  it('shows the running total at most every 250 ms, and the last report of a known total always', async () => {
    const progress = (n: number): DownloadEvent => ({ event: 'Progress', data: { chunkLength: n } });
    const cases: { what: string; total?: number; at: number[]; shown: number[] }[] = [
      // Reports every 50 ms: the ones 250 ms after the last shown, and the one that completes the total.
      { what: 'known total', total: 700, at: [0, 50, 100, 150, 200, 250, 300, 350], shown: [0, 500, 700] },
      { what: 'unknown total', at: [0, 50, 100, 260, 300], shown: [0, 300] },
    ];
    for (const c of cases) {
      const seen: UpdateState[] = [];
      const times = [...c.at];
      const events: DownloadEvent[] = [{ event: 'Started', data: c.total === undefined ? {} : { contentLength: c.total } }];
      for (let i = 1; i < times.length; i += 1) events.push(progress(100));
      const { updater } = scripted(events);
      await runClientUpdate((s) => seen.push(s), updater, () => times.shift() ?? 10000, { setTimeout: () => 1, clearTimeout: () => undefined });
      expect(downloadedTotals(seen), c.what).toEqual(c.shown);
    }
  });

  it('shows a report held back once the interval has passed, and nothing of the download after it ended', async () => {
    const held: { fn: () => void; ms: number; cancelled: boolean }[] = [];
    const later = {
      setTimeout: (fn: () => void, ms: number) => held.push({ fn, ms, cancelled: false }),
      clearTimeout: (handle: number) => {
        const entry = held[handle - 1];
        if (entry) entry.cancelled = true;
      },
    };
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const seen: UpdateState[] = [];
    const times = [0, 50, 80, 260];
    const { updater } = scripted([
      { event: 'Started', data: {} },
      { event: 'Progress', data: { chunkLength: 100 } },
      { event: 'Progress', data: { chunkLength: 100 } },
    ], { gate });
    const done = runClientUpdate((s) => seen.push(s), updater, () => times.shift() ?? 10000, later);
    await vi.waitFor(() => expect(held).toHaveLength(1));
    // One timer for both held-back reports, due when 250 ms have passed since the last one shown.
    expect(held[0]?.ms).toBe(200);
    expect(downloadedTotals(seen)).toEqual([0]);
    held[0]?.fn();
    expect(downloadedTotals(seen)).toEqual([0, 200]);
    release();
    await done;
    expect(seen.at(-1)).toEqual({ status: 'restarting' });

    // A report still held back when the download ends is dropped with it.
    const again: UpdateState[] = [];
    held.length = 0;
    const late = scripted([{ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 100 } }]);
    const clock = [0, 10];
    await runClientUpdate((s) => again.push(s), late.updater, () => clock.shift() ?? 10000, later);
    expect(held.map((h) => h.cancelled)).toEqual([true]);
    expect(downloadedTotals(again)).toEqual([0]);
  });

  it('ends at latest without a newer version, and in error (mapped, no restart) when a step fails', async () => {
    const latest: UpdateState[] = [];
    await runClientUpdate((s) => latest.push(s), scripted([], { version: null }).updater);
    expect(latest).toEqual([{ status: 'checking' }, { status: 'latest' }]);

    const failed: UpdateState[] = [];
    const { updater, calls } = scripted([{ event: 'Started', data: {} }], { fail: 'the update\'s signature is not valid' });
    await runClientUpdate((s) => failed.push(s), updater);
    expect(failed.at(-2)).toEqual({ status: 'downloading', downloaded: 0, total: null });
    expect(failed.at(-1)).toEqual({ status: 'error', message: "the update's signature is not valid" });
    expect(calls).not.toContain('restart');
  });
});

describe('mapUpdateError', () => {
  it.each([
    [new Error('no usable endpoints'), 'updateServiceUnavailable'],
    ['the update endpoint answered HTTP 404', 'updateServiceUnavailable'],
    [new Error('Fetch failed'), 'Fetch failed'],
    ['failed to fetch', 'updateNetworkFailed'],
    ['dns lookup failed', 'updateNetworkFailed'],
    ['network error while fetching the update package: Timeout was reached', 'updateNetworkFailed'],
    ['bad signature', 'bad signature'],
    [42, '42'],
  ])('%s -> %s', (error, expected) => {
    expect(mapUpdateError(error)).toBe(expected);
  });
});

describe('mapUpdateError with host codes', () => {
  it.each([
    [new HostError('the release manifest could not be read', 'update_service_unavailable'), 'updateServiceUnavailable'],
    [new HostError('the endpoint timed out', 'update_network_failed'), 'updateNetworkFailed'],
    [new HostError('no usable endpoints', 'some_later_code'), 'updateServiceUnavailable'],
    [new HostError('bad signature', 'some_later_code'), 'bad signature'],
  ])('%s -> %s', (error, expected) => {
    expect(mapUpdateError(error)).toBe(expected);
  });

  it('gives every host code of a refusal its own text in every language, none of them the host\'s English', () => {
    const keys = HOST_ERROR_CODES.map((code) => mapUpdateError(new HostError('the host\'s own words', code)));
    expect(new Set(keys).size).toBe(HOST_ERROR_CODES.length);
    for (const language of ['en', 'zh', 'ja']) {
      const t = i18n.getFixedT(language);
      for (const key of keys) {
        const text = String(t(`settings.${key}`, { defaultValue: key }));
        expect(text, `${language} ${key}`).not.toBe(key);
        expect(text).not.toMatch(/host's own words/);
      }
    }
  });

  it('shows a coded host failure in the window\'s language', async () => {
    setHostChannel({
      key: 'k',
      post: async () => JSON.stringify({ err: 'network error while fetching the release manifest', code: 'update_network_failed' }),
      register: () => 1,
      unregister: () => undefined,
    });
    const seen: UpdateState[] = [];
    try {
      await runClientUpdate((s) => seen.push(s));
    } finally {
      setHostChannel(null);
    }
    expect(seen.at(-1)).toEqual({ status: 'error', message: 'updateNetworkFailed' });
    const chinese = i18n.getFixedT('zh');
    const real = (key: string, options?: Record<string, unknown>) => String(chinese(key, options));
    expect(updateStatusText(real, seen.at(-1)!)).toBe(String(chinese('settings.updateNetworkFailed')));
    expect(updateStatusText(real, seen.at(-1)!)).not.toMatch(/network/);
  });
});

describe('updateStatusText and the button', () => {
  it('shows megabytes with one decimal, the total only when known and not zero', () => {
    expect(updateStatusText(t, { status: 'downloading', downloaded: 1572864, total: 3145728 })).toBe(
      'settings.updateDownloadingWithTotal{"downloaded":"1.5","total":"3.0"}',
    );
    for (const total of [null, 0]) {
      expect(updateStatusText(t, { status: 'downloading', downloaded: 1572864, total })).toBe(
        'settings.updateDownloading{"downloaded":"1.5"}',
      );
    }
  });

  it('translates an error code and shows any other message as it is', () => {
    const real = (key: string, options?: Record<string, unknown>) => String(i18n.t(key, options));
    expect(updateStatusText(real, { status: 'error', message: 'updateNetworkFailed' })).toBe(
      String(i18n.t('settings.updateNetworkFailed')),
    );
    expect(updateStatusText(real, { status: 'error', message: "the update's signature is not valid" })).toBe(
      "the update's signature is not valid",
    );
    expect(updateStatusText(t, { status: 'idle' })).toBe('settings.updateDesc');
    expect(updateButtonText(t, { status: 'checking' })).toBe('settings.updateChecking');
    expect(updateButtonText(t, { status: 'error', message: 'x' })).toBe('settings.updateCheck');
  });
});

describe('the update store', () => {
  afterEach(() => resetUpdateStore());

  it('ignores clicks in the four running states and starts again from latest or error', async () => {
    // Each stage waits for the test to let it go on.
    const steps: Array<() => void> = [];
    const step = () => new Promise<void>((resolve) => steps.push(resolve));
    const calls: string[] = [];
    const updater: UpdaterService = {
      async check() {
        calls.push('check');
        await step();
        return {
          version: '0.3.10',
          async downloadAndInstall(onEvent) {
            await step();
            onEvent({ event: 'Started', data: { contentLength: 10 } });
            await step();
            onEvent({ event: 'Finished' });
            await step();
          },
        };
      },
      async restart() {
        calls.push('restart');
        throw 'restart refused';
      },
    };
    const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
    const running = startClientUpdate(updater);
    for (const status of ['checking', 'available', 'downloading', 'installing']) {
      await flush();
      expect(getUpdateState().status).toBe(status);
      await startClientUpdate(updater);
      expect(getUpdateState().status).toBe(status);
      steps.shift()!();
    }
    await running;
    expect(calls).toEqual(['check', 'restart']);
    expect(getUpdateState()).toEqual({ status: 'error', message: 'restart refused' });

    const again = scripted([], { version: null });
    await startClientUpdate(again.updater);
    expect(again.calls).toEqual(['check']);
    expect(getUpdateState()).toEqual({ status: 'latest' });
  });
});
