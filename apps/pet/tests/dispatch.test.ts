import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setHostChannel } from '../src/bridge/ipc';
import { i18n } from '../src/i18n/runtime';
import { DEFAULT_SETTINGS } from '../src/settings/defaults';
import {
  AppEvent,
  applySettingChange,
  DispatchType,
  emitToPetOverlay,
  handleSettingChange,
  listenForSettingChanges,
  type SettingValue,
} from '../src/settings/dispatch';
import { settingsWritesIdle } from '../src/settings/persistence';
import { initialSettingValues, useSettingStore } from '../src/settings/settingStore';
import { startFakeHost } from './support/fakeHost';

let host: ReturnType<typeof startFakeHost>;

beforeEach(async () => {
  localStorage.clear();
  localStorage.setItem('language', 'en');
  await i18n.changeLanguage('en');
  useSettingStore.setState(initialSettingValues());
  host = startFakeHost();
  host.writeSettings({ ...DEFAULT_SETTINGS });
});
afterEach(() => setHostChannel(null));

// Lets every reply of the fake host arrive.
const settle = async () => {
  await settingsWritesIdle();
  for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
};

type Row = {
  type: DispatchType;
  value: SettingValue;
  key: string | null;
  field: string | null;
  forwarded: boolean;
  storage?: Record<string, string>;
};

const ROWS: Row[] = [
  { type: DispatchType.ChangeAppLanguage, value: 'ja', key: 'language', field: 'language', forwarded: true, storage: { language: 'ja', languageAutoDetected: 'false' } },
  { type: DispatchType.ChangeAppTheme, value: 'light', key: 'theme', field: 'theme', forwarded: false, storage: { theme: 'light' } },
  { type: DispatchType.SwitchAutoWindowStartUp, value: true, key: null, field: 'allowAutoStartUp', forwarded: false },
  { type: DispatchType.SwitchAllowPetInteraction, value: false, key: 'allowPetInteraction', field: 'allowPetInteraction', forwarded: true },
  { type: DispatchType.ChangePetScale, value: 1.2, key: 'petScale', field: 'petScale', forwarded: true },
  { type: DispatchType.ChangeActivePet, value: 'sprite-9', key: null, field: null, forwarded: false },
  { type: DispatchType.SwitchAllowRoaming, value: false, key: 'allowRoaming', field: 'allowRoaming', forwarded: true },
  { type: DispatchType.SwitchFollowMouse, value: true, key: 'followMouse', field: 'followMouse', forwarded: true },
  { type: DispatchType.SwitchFollowMouseGaze, value: false, key: 'followMouseGaze', field: 'followMouseGaze', forwarded: true },
  { type: DispatchType.ChangePersonality, value: 'lively', key: 'personality', field: 'personality', forwarded: true },
  { type: DispatchType.SwitchWindowPerch, value: true, key: 'windowPerch', field: 'windowPerch', forwarded: true },
  { type: DispatchType.SwitchAllowReminders, value: false, key: 'allowReminders', field: 'allowReminders', forwarded: true },
  { type: DispatchType.ChangeVoiceVolume, value: 0.35, key: 'voiceVolume', field: 'voiceVolume', forwarded: true },
  { type: DispatchType.ChangeSfxVolume, value: 0.25, key: 'sfxVolume', field: 'sfxVolume', forwarded: true },
];

describe('handleSettingChange', () => {
  it('covers every kind of change', () => {
    expect(ROWS.map((r) => r.type)).toEqual(Object.values(DispatchType));
  });

  it.each(ROWS)('$type', async ({ type, value, key, field, forwarded, storage }) => {
    const before = { ...useSettingStore.getState() };
    const storageBefore = { ...localStorage };
    handleSettingChange(type, value);
    // The store changes at once; the write and the event follow.
    if (field) expect(useSettingStore.getState()[field as keyof typeof before]).toBe(value);
    await settle();

    expect(host.logs[0]).toEqual({ level: 3, message: `Change setting, type: ${type}, value: ${String(value)}` });
    expect(host.readSettings()).toEqual(key ? { ...DEFAULT_SETTINGS, [key]: value } : DEFAULT_SETTINGS);
    const changed = Object.entries(useSettingStore.getState()).filter(
      ([k, v]) => typeof v !== 'function' && v !== before[k as keyof typeof before],
    );
    expect(changed).toEqual(field ? [[field, value]] : []);
    expect({ ...localStorage }).toEqual({ ...storageBefore, ...storage });
    expect(host.emitted).toEqual(
      forwarded
        ? [{ event: AppEvent.SettingWindowToPetOverlay, payload: { message: 'setting-changed', dispatchType: type, value } }]
        : [],
    );
    expect(host.commands().includes('plugin:autostart|enable')).toBe(type === DispatchType.SwitchAutoWindowStartUp);
  });

  it('switches the page language at once for a picked language', async () => {
    handleSettingChange(DispatchType.ChangeAppLanguage, 'zh');
    expect(i18n.language).toBe('zh');
    expect(i18n.t('Settings')).toBe('设置');
    await settle();
  });

  it('only logs an unknown kind', async () => {
    handleSettingChange('Change nothing', 3);
    await settle();
    expect(host.commands()).toEqual(['plugin:log|log']);
  });

  it('keeps both of two quick changes', async () => {
    handleSettingChange(DispatchType.ChangePetScale, 1.5);
    handleSettingChange(DispatchType.SwitchFollowMouse, true);
    await settle();
    expect(host.readSettings()).toMatchObject({ petScale: 1.5, followMouse: true });
  });

  it('costs only the host calls it needs once the page knows its file', async () => {
    handleSettingChange(DispatchType.ChangePetScale, 1.1);
    await settle();
    host.sent.length = 0;
    handleSettingChange(DispatchType.ChangePetScale, 1.3);
    await settle();
    // The log line, the read-modify-write of the file, the overlay check and the event; they interleave.
    expect(host.commands().sort()).toEqual([
      'plugin:event|emit',
      'plugin:fs|exists',
      'plugin:fs|read_text_file',
      'plugin:log|log',
      'plugin:store|save',
      'plugin:store|set',
      'plugin:window|get_all_windows',
    ]);
    expect(host.readSettings()).toMatchObject({ petScale: 1.3 });
  });

  it('sends no event while there is no overlay window', async () => {
    host = startFakeHost({ windows: ['setting'] });
    await emitToPetOverlay({ dispatchType: DispatchType.ChangeActivePet, newValue: '' });
    expect(host.emitted).toEqual([]);
  });
});

describe('the overlay side of the event', () => {
  it.each([
    [{ message: 'setting-changed', dispatchType: 'Change pet scale', value: 1.2 }, 'applied', { petScale: 1.2 }],
    [{ message: 'setting-changed', dispatchType: 'Switch follow mouse', value: true }, 'applied', { followMouse: true }],
    [{ message: 'setting-changed', dispatchType: 'Change active pet', value: 'sprite-2' }, 'reloaded', {}],
    [{ message: 'setting-changed', dispatchType: 'Change app language', value: 'ja' }, 'applied', { language: 'ja' }],
    [{ message: 'setting-changed', dispatchType: 'Change app theme', value: 'light' }, 'ignored', {}],
    [{ message: 'setting-changed', dispatchType: 'Change pet scale' }, 'ignored', {}],
    ['hide15', 'ignored', {}],
    [null, 'ignored', {}],
  ])('%j is %s', (payload, outcome, fields) => {
    const before = { ...useSettingStore.getState() };
    let reloads = 0;
    expect(applySettingChange(payload, () => reloads++)).toBe(outcome);
    expect(reloads).toBe(outcome === 'reloaded' ? 1 : 0);
    expect(useSettingStore.getState()).toEqual({ ...before, ...fields });
  });

  it.each([
    ['ja', 'ja', '設定'],
    ['zh', 'zh', '设置'],
    ['fr', 'en', 'Settings'],
  ])('a language change to %s switches the overlay\'s texts to %s at once', (value, language, settings) => {
    const storageBefore = { ...localStorage };
    applySettingChange({ message: 'setting-changed', dispatchType: 'Change app language', value }, () => undefined);
    expect(i18n.language).toBe(language);
    expect(i18n.t('Settings')).toBe(settings);
    // The settings page remembers the choice; the overlay only follows it.
    expect({ ...localStorage }).toEqual(storageBefore);
  });

  it('reaches the overlay through the event emitted by the settings page', async () => {
    const unlisten = await listenForSettingChanges(() => undefined);
    handleSettingChange(DispatchType.ChangeSfxVolume, 0.45);
    useSettingStore.setState({ sfxVolume: 0.6 });
    await settle();
    expect(useSettingStore.getState().sfxVolume).toBe(0.45);
    unlisten();
  });
});
