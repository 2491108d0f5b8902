import { describe, expect, it, afterEach, beforeEach } from 'vitest';
import { setHostChannel } from '../../src/bridge/ipc';
import { DispatchType, handleSettingChange } from '../../src/settings/dispatch';
import { settingsWritesIdle } from '../../src/settings/persistence';
import { useSettingStore } from '../../src/settings/settingStore';
import { supportButtons, isHttpsAddress } from '../../src/pages/setting/ProductsAbout';
import {
  applyAutoStartUp,
  applyGpuAcceleration,
  clampReminderMinutes,
  formatSyncTime,
  openConfigFolder,
  profileFrom,
  profileValue,
  quitApp,
  signOutAndReload,
} from '../../src/pages/setting/settingsActions';
import { shownTabIndex, tabFromQuery } from '../../src/pages/setting/tabStore';
import { settingsHost } from './settingsHost';

beforeEach(() => localStorage.clear());
afterEach(() => setHostChannel(null));

describe('tab table', () => {
  it.each([
    ['0', 0], ['2', 2], ['3', 3], ['7', 0], ['-1', 0], ['abc', 0], ['1.5', 0], ['', 0],
  ])('a tab query of %j shows row %i', (query, row) => {
    expect(shownTabIndex(tabFromQuery(query)!, 4)).toBe(row);
  });

  it('has no tab without the query parameter', () => expect(tabFromQuery(null)).toBeNull());
});

describe('settings rows', () => {
  const forwarded = (emitted: Array<{ payload: unknown }>) => emitted.map((e) => (e.payload as { dispatchType: string }).dispatchType);

  it.each([
    [DispatchType.SwitchAllowPetInteraction, false, 'allowPetInteraction', true],
    [DispatchType.SwitchAllowRoaming, false, 'allowRoaming', true],
    [DispatchType.SwitchFollowMouse, true, 'followMouse', true],
    [DispatchType.SwitchFollowMouseGaze, false, 'followMouseGaze', true],
    [DispatchType.SwitchAllowReminders, false, 'allowReminders', true],
    [DispatchType.SwitchWindowPerch, true, 'windowPerch', true],
    [DispatchType.ChangePetScale, 1.3, 'petScale', true],
    [DispatchType.ChangeVoiceVolume, 0.35, 'voiceVolume', true],
    [DispatchType.ChangeSfxVolume, 0.1, 'sfxVolume', true],
    [DispatchType.ChangePersonality, 'lively', 'personality', true],
    [DispatchType.ChangeAppLanguage, 'ja', 'language', true],
  ])('%s writes %j to %s; event sent: %s', async (type, value, key, event) => {
    const { host } = settingsHost();
    handleSettingChange(type, value);
    await settingsWritesIdle();
    await new Promise((r) => setTimeout(r, 20));
    expect(host.readSettings()[key]).toEqual(value);
    expect(forwarded(host.emitted)).toEqual(event ? [type] : []);
  });

  it.each([
    ['nickname', '  Mia ', '  Mia '],
    ['customReminderText', ' drink ', ' drink '],
    ['birthday', ' 03-05 ', '03-05'],
    ['anniversary', '12-24  ', '12-24'],
    ['weatherCity', ' Tokyo ', 'Tokyo'],
    ['customReminderMins', '45', 45],
    ['speakLines', true, true],
    ['allowTelemetry', false, false],
  ] as const)('the profile field %s stores %j as %j', (key, typed, stored) => {
    expect(profileValue(key, typed)).toEqual(stored);
  });

  it.each([
    [30, 30], [-5, 0], [721, 720], [99999, 720], [12.9, 12], ['abc', 0], ['', 0], [null, 0], [NaN, 0], [Infinity, 0], ['7', 7],
  ])('the minutes field stores %j as %j', (typed, stored) => {
    expect(clampReminderMinutes(typed)).toBe(stored);
  });

  it('reads the profile with telemetry on unless stored false, and minutes that are no number as 0', () => {
    expect(profileFrom({ customReminderMins: 'x' })).toMatchObject({ allowTelemetry: true, customReminderMins: 0, nickname: '' });
    expect(profileFrom({ allowTelemetry: false, customReminderMins: 15 })).toMatchObject({ allowTelemetry: false, customReminderMins: 15 });
    expect(profileFrom(undefined).allowTelemetry).toBe(true);
  });

  it('the configuration-folder, quit and GPU rows invoke their commands', async () => {
    let software = false;
    const { host, calls } = settingsHost({
      open_folder: () => ({ ok: null }),
      quit_app: () => ({ ok: null }),
      set_software_render: (a) => ((software = a.enabled === true), { ok: null }),
      get_software_render: () => ({ ok: software }),
    });
    calls.length = 0;
    expect(await openConfigFolder()).toBeNull();
    await quitApp();
    expect(await applyGpuAcceleration(false)).toEqual({ state: false, mismatch: false });
    expect(calls.map((c) => c.cmd)).toEqual(['combine_config_path', 'open_folder', 'quit_app', 'set_software_render', 'get_software_render']);
    expect(calls[0]!.args).toEqual({ config_name: '' });
    expect(calls[1]!.args).toEqual({ path: `${host.configDir}/` });
    expect(calls[3]!.args).toEqual({ enabled: true });
  });

  it('the configuration-folder row gets the folder\'s path back when no file manager opens it', async () => {
    const { host } = settingsHost({ open_folder: () => ({ err: 'cannot start xdg-open: No such file or directory' }) });
    expect(await openConfigFolder()).toBe(`${host.configDir}/`);
  });

  it.each([
    ['en', /^3\/5\/2027, 2:04:09\sPM$/],
    ['zh', /^2027\/3\/5 14:04:09$/],
    ['ja', /^2027\/3\/5 14:04:09$/],
  ])('writes the last sync in the form of %s', (language, form) => {
    const iso = new Date(2027, 2, 5, 14, 4, 9).toISOString();
    expect(formatSyncTime(iso, language)).toMatch(form);
    expect(formatSyncTime('not a time', language)).toBe('not a time');
  });

  it('the GPU switch shows the real state when the marker cannot be written', async () => {
    settingsHost({ set_software_render: () => ({ err: 'read-only folder' }), get_software_render: () => ({ ok: false }) });
    expect(await applyGpuAcceleration(false)).toEqual({ state: true, mismatch: true });
  });

  it('the auto start-up switch is read back after each change', async () => {
    const { host } = settingsHost();
    expect(await applyAutoStartUp(true)).toEqual({ state: true, mismatch: false });
    expect(host.isRegistered()).toBe(true);
    expect(useSettingStore.getState().allowAutoStartUp).toBe(true);
    host.failOnce('plugin:autostart|disable', 'cannot remove the entry');
    expect(await applyAutoStartUp(false)).toEqual({ state: true, mismatch: true });
    expect(useSettingStore.getState().allowAutoStartUp).toBe(true);
    expect(host.emitted).toEqual([]);
  });

  it('sign-out removes the token, tells the overlay, logs it and reloads', async () => {
    const { host } = settingsHost();
    host.secrets.set('access-token', 'tok-secret');
    let reloaded = false;
    await signOutAndReload(() => (reloaded = true));
    expect([reloaded, host.secrets.size]).toEqual([true, 0]);
    expect(host.emitted).toHaveLength(1);
    expect(host.logs.map((l) => l.message)).toContain('signed out: the account\'s stored data and caches are removed');
    expect(JSON.stringify(host.logs)).not.toContain('tok-secret');
  });

  it('sign-out that fails does not reload and sends nothing', async () => {
    const { host } = settingsHost({
      'plugin:store|load': () => ({ ok: 1 }),
      'plugin:credentials|delete': () => ({ err: 'the keyring is locked' }),
    });
    let reloaded = false;
    await expect(signOutAndReload(() => (reloaded = true))).rejects.toThrow(/credential store cannot be reached/);
    expect(reloaded).toBe(false);
    expect(host.emitted).toEqual([]);
  });
});

describe('support buttons', () => {
  const config = { cs_domestic_link: 'https://support.test/zh', cs_overseas_crisp_id: 'a&b/c', cs_email: 'help@test.example' };

  it.each([
    ['zh', config, 'https://support.test/zh', 'mailto:help@test.example'],
    ['en', config, 'https://go.crisp.chat/chat/embed/?website_id=a%26b%2Fc', 'mailto:help@test.example'],
    ['ja', { cs_domestic_link: 'https://support.test/zh' }, null, null],
    ['zh', { cs_overseas_crisp_id: 'x' }, null, null],
    ['zh', { cs_domestic_link: 'file:///etc/passwd' }, null, null],
    ['zh', { cs_domestic_link: 'javascript:alert(1)' }, null, null],
    ['zh', { cs_domestic_link: 'http://plain.test' }, null, null],
    ['en', { cs_email: 'x@y.z?cc=evil@o.test' }, null, null],
    ['en', { cs_email: '   ' }, null, null],
    ['en', null, null, null],
  ])('%s with %j: chat %j, e-mail %j', (language, cfg, chat, email) => {
    const buttons = supportButtons(cfg as Record<string, unknown> | null, language);
    expect(buttons.chat?.url ?? null).toBe(chat);
    expect(buttons.email?.url ?? null).toBe(email);
  });

  it('accepts only https addresses with a host', () => {
    expect(isHttpsAddress('https://a.test/x')).toBe(true);
    for (const bad of ['http://a.test', 'mailto:a@b', 'https://', 'https://a.test/ x', 'data:text/html,hi']) expect(isHttpsAddress(bad)).toBe(false);
  });
});
