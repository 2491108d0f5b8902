import { onlineManager, QueryClient } from '@tanstack/react-query';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setHostChannel } from '../src/bridge/ipc';
import { i18n } from '../src/i18n/runtime';
import { DEFAULT_SETTINGS, SETTINGS_FILE_MAX_BYTES, SETTINGS_MAX_DEPTH } from '../src/settings/defaults';
import { getSettings, loadSettings, setSettings, settingsWritesIdle } from '../src/settings/persistence';
import { initialSettingValues, useSettingStore } from '../src/settings/settingStore';
import { settingsQueryOptions } from '../src/settings/settingsQuery';
import { startFakeHost } from './support/fakeHost';

let host: ReturnType<typeof startFakeHost>;

beforeEach(async () => {
  localStorage.clear();
  await i18n.changeLanguage('en');
  useSettingStore.setState(initialSettingValues());
  host = startFakeHost();
});
afterEach(() => setHostChannel(null));

const errors = () => host.logs.filter((l) => l.level === 5).map((l) => l.message);

describe('getSettings', () => {
  it.each([
    ['a plain file', '{"app":{"petScale":1.2}}', { petScale: 1.2 }],
    ['one byte-order mark', '\uFEFF{"app":{"petScale":1.2}}', { petScale: 1.2 }],
    ['two byte-order marks', '\uFEFF\uFEFF{"app":{"petScale":1.2}}', { petScale: 1.2 }],
    ['three byte-order marks, as the host reads them', '\uFEFF\uFEFF\uFEFF{"app":{"petScale":1.2}}', { petScale: 1.2 }],
    ['no member "app"', '{"other":1}', undefined],
    ['a null "app"', '{"app":null}', undefined],
  ])('reads %s', async (_name, text, app) => {
    host.files.set(host.settingsPath, text);
    expect(await getSettings()).toEqual(app);
  });

  it.each([
    ['a byte-order mark after the text begins', ' \uFEFF{"app":{}}'],
    ['broken JSON', '{"app": {"theme": '],
    ['an "app" of another shape', '{"app":[1,2]}'],
    ['an "app" that is a text', '{"app":"x","other":1}'],
  ])('rejects %s', async (_name, text) => {
    host.files.set(host.settingsPath, text);
    await expect(getSettings()).rejects.toThrow(SyntaxError);
  });

  it('reads nesting down to the host\'s depth and no deeper, brackets in texts not counted', async () => {
    const nested = (depth: number) => `${'['.repeat(depth)}${']'.repeat(depth)}`;
    host.files.set(host.settingsPath, `{"app":{"x":${nested(SETTINGS_MAX_DEPTH - 2)},"t":"[[[[{{{"}}`);
    expect(await getSettings()).toMatchObject({ t: '[[[[{{{' });
    host.files.set(host.settingsPath, `{"app":{"x":${nested(SETTINGS_MAX_DEPTH - 1)}}}`);
    await expect(getSettings()).rejects.toThrow(`settings.json is nested deeper than ${SETTINGS_MAX_DEPTH} levels`);
  });

  it('asks the host for at most the settings size, so a larger file is refused unread', async () => {
    host.files.set(host.settingsPath, `{"app":{"pad":"${'x'.repeat(SETTINGS_FILE_MAX_BYTES)}"}}`);
    await expect(getSettings()).rejects.toMatch(`larger than ${SETTINGS_FILE_MAX_BYTES} bytes`);
    const read = host.sent.find((r) => r.cmd === 'plugin:fs|read_text_file');
    expect(read?.args).toMatchObject({ options: { maxBytes: SETTINGS_FILE_MAX_BYTES } });
  });

  it('gives nothing for a missing file and logs the path only when asked to', async () => {
    expect(await getSettings({ withErrorDialog: false })).toBeUndefined();
    expect(host.logs).toEqual([]);
    expect(await getSettings()).toBeUndefined();
    expect(errors()).toEqual([`Could not get data from ${host.settingsPath}`]);
  });
});

describe('setSettings', () => {
  it('changes one key and keeps every other', async () => {
    host.writeSettings({ ...DEFAULT_SETTINGS });
    setSettings({ setKey: 'petScale', newValue: 1.2 });
    await settingsWritesIdle();
    expect(host.readSettings()).toEqual({ ...DEFAULT_SETTINGS, petScale: 1.2 });
    expect(host.files.get(host.settingsPath)).toMatch(/^\{\n  "app": \{\n    "allowAutoStartUp": false,\n/);
  });

  it('keeps every change of a burst of writes, in order', async () => {
    host.writeSettings({ ...DEFAULT_SETTINGS });
    const typed = 'Mia';
    for (let i = 1; i <= typed.length; i++) setSettings({ setKey: 'nickname', newValue: typed.slice(0, i) });
    setSettings({ setKey: 'petScale', newValue: 1.5 });
    setSettings({ setKey: 'followMouse', newValue: true });
    setSettings({ setKey: 'weatherCity', newValue: 'Osaka' });
    await settingsWritesIdle();
    expect(host.readSettings()).toEqual({
      ...DEFAULT_SETTINGS,
      nickname: 'Mia',
      petScale: 1.5,
      followMouse: true,
      weatherCity: 'Osaka',
    });
  });

  it('writes a file holding only its key when the file is missing', async () => {
    setSettings({ setKey: 'monitorIndex', newValue: 1 });
    await settingsWritesIdle();
    expect(host.files.get(host.settingsPath)).toBe('{\n  "app": {\n    "monitorIndex": 1\n  }\n}');
    expect(host.logs).toEqual([]);
  });

  it.each([
    ['a broken file', '{"app": {"theme": '],
    ['a file whose "app" is no object', '{"app":[1,2],"other":{"kept":true}}'],
    ['a file nested deeper than the host reads', `{"app":{"petScale":1.4,"deep":${'['.repeat(20000)}${']'.repeat(20000)}}}`],
    ['a file over the settings size', `{"app":{"pad":"${'x'.repeat(SETTINGS_FILE_MAX_BYTES)}"}}`],
  ])('keeps %s aside on the first change and writes the defaults with the change', async (_name, text) => {
    host.files.set(host.settingsPath, text);
    const first = setSettings({ setKey: 'petScale', newValue: 1.2 });
    const second = setSettings({ setKey: 'followMouse', newValue: true });
    await expect(first).resolves.toBeUndefined();
    await expect(second).resolves.toBeUndefined();
    await settingsWritesIdle();
    expect(host.readSettings()).toEqual({ ...DEFAULT_SETTINGS, petScale: 1.2, followMouse: true });
    const aside = readdirSync(host.configDir).filter((name) => /^settings\.json\.bad-\d+$/.test(name));
    expect(aside).toHaveLength(1);
    expect(host.files.get(join(host.configDir, aside[0] ?? ""))).toBe(text);
    expect(host.commands().filter((c) => c === 'set_aside_broken_settings')).toHaveLength(1);
    expect(errors()).toEqual([]);
  });

  it('reads a file nested deeper than the host reads as broken and changes nothing before a change', async () => {
    const text = `{"app":{"petScale":1.4,"nickname":"Biscuit","deep":${'['.repeat(20000)}${']'.repeat(20000)}}}`;
    host.files.set(host.settingsPath, text);
    await expect(loadSettings()).rejects.toThrow(/nested deeper/);
    expect(useSettingStore.getState().petScale).toBe(initialSettingValues().petScale);
    expect(host.files.get(host.settingsPath)).toBe(text);
    expect(host.commands()).not.toContain('plugin:store|load');
    expect(host.commands()).not.toContain('set_aside_broken_settings');
  });

  it('leaves a file the host does not call unusable as it is and rejects the write', async () => {
    const text = '{"app": {"theme": ';
    host.files.set(host.settingsPath, text);
    host.failOnce('set_aside_broken_settings', 'failed to read settings.json: Permission denied');
    await expect(setSettings({ setKey: 'petScale', newValue: 1.2 })).rejects.toThrow(SyntaxError);
    await settingsWritesIdle();
    expect(host.files.get(host.settingsPath)).toBe(text);
    expect(errors()[0]).toMatch(/^setSettings: read settings\.json failed, abort write: SyntaxError/);
    expect(host.commands()).not.toContain('plugin:store|set');
  });

  it('logs a failed store write and goes on with the next write', async () => {
    host.writeSettings({});
    host.failOnce('plugin:store|save', 'failed to write settings.json: No space left on device');
    const failed = setSettings({ setKey: 'petScale', newValue: 1.2 });
    const next = setSettings({ setKey: 'sfxVolume', newValue: 0.25 });
    // The caller that waits on the failed write is told so; the next write goes on.
    await expect(failed).rejects.toBe('failed to write settings.json: No space left on device');
    await expect(next).resolves.toBeUndefined();
    await settingsWritesIdle();
    expect(errors()).toEqual(['setSettings: write settings.json.petScale failed: failed to write settings.json: No space left on device']);
    // The failed change is not on disk; the next write starts from the file.
    expect(host.readSettings()).toEqual({ sfxVolume: 0.25 });
  });
});

describe('writes shared by both windows', () => {
  it('take one named lock per file, so the other window waits its turn', async () => {
    const held: string[] = [];
    let inside = 0;
    let most = 0;
    const locks = {
      request: async (name: string, task: () => Promise<void>) => {
        held.push(name);
        most = Math.max(most, ++inside);
        try {
          return await task();
        } finally {
          inside--;
        }
      },
    };
    Object.defineProperty(navigator, 'locks', { value: locks, configurable: true });
    try {
      host.writeSettings({});
      setSettings({ setKey: 'petScale', newValue: 1.1 });
      setSettings({ setKey: 'petOpacity', newValue: 0.5 });
      await settingsWritesIdle();
    } finally {
      delete (navigator as { locks?: unknown }).locks;
    }
    expect(held).toEqual(['critterpal:settings.json', 'critterpal:settings.json']);
    expect(most).toBe(1);
    expect(host.readSettings()).toEqual({ petScale: 1.1, petOpacity: 0.5 });
  });
});

describe('loadSettings', () => {
  type Case = {
    name: string;
    file: Record<string, unknown>;
    storage: Record<string, string>;
    languages?: string[];
    shown: string;
    written?: string;
  };
  it.each<Case>([
    { name: 'fresh install on a Chinese system', file: { language: 'auto' }, storage: {}, languages: ['zh-CN'], shown: 'zh', written: 'zh' },
    { name: 'a picked language', file: { language: 'ja' }, storage: { language: 'ja', languageAutoDetected: 'false' }, shown: 'ja' },
    { name: 'a file reset to auto after a pick', file: { language: 'auto' }, storage: { language: 'ja', languageAutoDetected: 'false' }, shown: 'en' },
    { name: 'an empty language after a pick', file: { language: '' }, storage: { language: 'ja', languageAutoDetected: 'false' }, shown: 'en', written: 'en' },
    { name: 'an unnormalised language', file: { language: 'zh-TW' }, storage: { language: 'en', languageAutoDetected: 'true' }, shown: 'zh' },
    { name: 'a missing language', file: {}, storage: { language: 'ja', languageAutoDetected: 'false' }, shown: 'ja', written: 'ja' },
    { name: 'a language that is not text', file: { language: 7 }, storage: {}, languages: ['ja-JP'], shown: 'ja', written: 'ja' },
    { name: 'a language that is an object', file: { language: { code: 'zh' } }, storage: { language: 'zh', languageAutoDetected: 'false' }, shown: 'zh', written: 'zh' },
  ])('settles $name', async ({ file, storage, languages, shown, written }) => {
    // As on a first start: nothing detected yet.
    localStorage.clear();
    for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
    const preferred = vi.spyOn(navigator, 'languages', 'get').mockReturnValue(languages ?? ['en-US']);
    try {
      host.writeSettings({ ...DEFAULT_SETTINGS, ...{ language: undefined }, ...file });
      await loadSettings();
      await settingsWritesIdle();
    } finally {
      preferred.mockRestore();
    }
    expect(i18n.language).toBe(shown);
    expect(useSettingStore.getState().language).toBe(shown);
    const after = host.readSettings().language;
    expect(after).toEqual(written ?? file.language);
  });

  it('fills the store with stored values, defaults for missing or null ones, and the start-at-login answer', async () => {
    host = startFakeHost({ autostart: true });
    host.writeSettings({ language: 'en', petScale: null, sfxVolume: 0.25, followMouse: true, personality: 'lively', voiceVolume: 'loud' });
    await loadSettings();
    expect(useSettingStore.getState()).toMatchObject({
      language: 'en',
      theme: 'dark',
      allowAutoStartUp: true,
      allowPetInteraction: true,
      petScale: 0.7,
      allowRoaming: true,
      followMouse: true,
      followMouseGaze: true,
      personality: 'lively',
      windowPerch: false,
      allowReminders: true,
      voiceVolume: 'loud',
      sfxVolume: 0.25,
      activePetId: null,
    });
  });

  it('fails with "Settings is undefined" when the file is missing', async () => {
    await expect(loadSettings()).rejects.toThrow('Settings is undefined');
    await settingsWritesIdle();
    await new Promise((r) => setTimeout(r, 5));
    expect(errors()).toEqual([`Could not get data from ${host.settingsPath}`, 'Settings is undefined']);
    expect(host.files.has(host.settingsPath)).toBe(false);
  });
});

describe('the settings query', () => {
  it('loads while the web view believes it is offline', async () => {
    host.writeSettings({ language: 'en', petScale: 1.4 });
    onlineManager.setOnline(false);
    try {
      const client = new QueryClient();
      await client.fetchQuery(settingsQueryOptions());
      expect(useSettingStore.getState().petScale).toBe(1.4);
    } finally {
      onlineManager.setOnline(true);
    }
  });

  it('is keyed "settings", not re-run on focus and dropped when unobserved', () => {
    expect(settingsQueryOptions()).toMatchObject({
      queryKey: ['settings'],
      refetchOnWindowFocus: false,
      gcTime: 0,
      networkMode: 'always',
    });
  });
});
