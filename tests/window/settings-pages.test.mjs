// The pages' settings in the real program: writes to settings.json, loading, the change event, languages.
// Most cases visit both routes in the window "main" one after the other; the last ones open the settings
// window beside it. The pages' settings model is reached through the handles the pages add under WebDriver.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, webdriver, makeFolders, waitFor, inPage } from './harness.mjs';

const PAGE_ORIGIN = 'critterpal://localhost';

const DEFAULTS = {
  theme: 'dark', language: 'auto', allowPetInteraction: true, allowAutoStartUp: false, petScale: 0.7, petOpacity: 1,
  lockPosition: false, homeX: null, monitorIndex: 0, allowRoaming: true, followMouse: false, followMouseGaze: true,
  allowReminders: true, personality: 'normal', windowPerch: false, nickname: '', birthday: '', anniversary: '',
  customReminderText: '', customReminderMins: 0, speakLines: false, hourlyChime: false, weatherCity: '',
  secondSpriteId: null, voiceVolume: 0.8, sfxVolume: 0.6, allowTelemetry: true,
};

// The store's file layout: two-space indentation, keys in byte order, no trailing newline.
function fileText(app) {
  const sorted = (v) => (v && typeof v === 'object' && !Array.isArray(v)
    ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, sorted(v[k])])) : v);
  return JSON.stringify(sorted({ app }), null, 2);
}

const settingsFile = (folders) => join(folders.appConfig, 'settings.json');
const readSettingsText = (folders) => readFileSync(settingsFile(folders), 'utf8');


async function open(driver, path) {
  await driver.navigate(`${PAGE_ORIGIN}${path}`);
  await waitFor(() => driver.executeScript('return !!window.__critterpalPages && !!document.querySelector("[data-page]");'),
    { what: `the page ${path} with its handles` });
}

describe('settings on the pages of the real program', () => {
  let display;
  before(async () => { display = await startDisplay({}); });
  after(async () => { await display?.stop(); });

  describe('a fresh configuration', () => {
    let driver;
    const folders = makeFolders();
    before(async () => { driver = await webdriver({ display, folders }); });
    after(async () => { await driver?.stop(); });

    it('writes a change made on "/setting" into settings.json and "/" loads it', async () => {
      await open(driver, '/setting');
      // The first load stores the detected language in place of "auto".
      await waitFor(() => JSON.parse(readSettingsText(folders)).app.language === 'en', { what: 'the language write-back' });
      await inPage(driver, `pages.handleSettingChange(pages.DispatchType.ChangePetScale, 1.2); await pages.settingsWritesIdle();`);
      assert.equal(readSettingsText(folders), fileText({ ...DEFAULTS, language: 'en', petScale: 1.2 }));
      assert.equal((await inPage(driver, 'return pages.settingState();')).petScale, 1.2);

      await open(driver, '/');
      await waitFor(async () => (await inPage(driver, 'return pages.settingState();')).petScale === 1.2,
        { what: 'the overlay page to load petScale 1.2' });
    });

    it('delivers the settings-changed event to the overlay page, which updates its store', async () => {
      await open(driver, '/');
      await waitFor(async () => (await inPage(driver, 'return pages.settingState();')).petScale === 1.2,
        { what: 'the overlay page to load its settings' });
      // Sent as the settings page sends it; with a second window it would come from "setting".
      await inPage(driver, `await pages.emitToPetOverlay({ dispatchType: 'Change sfx volume', newValue: 0.25 });
        await pages.emitToPetOverlay({ dispatchType: 'Switch follow mouse', newValue: true });`);
      const state = await waitFor(async () => {
        const s = await inPage(driver, 'return pages.settingState();');
        return s.sfxVolume === 0.25 && s.followMouse === true && s;
      }, { what: 'the overlay store to take the event values' });
      assert.equal(state.petScale, 1.2);
      // The event carries the value; the file is not touched by it.
      assert.equal(JSON.parse(readSettingsText(folders)).app.sfxVolume, 0.6);
    });

    it('keeps every key of rapid changes from both routes', async () => {
      await open(driver, '/setting');
      await inPage(driver, `
        pages.handleSettingChange(pages.DispatchType.SwitchFollowMouse, true);
        pages.handleSettingChange(pages.DispatchType.ChangePersonality, 'lively');
        for (const typed of ['M', 'Mi', 'Mia']) pages.setSettings({ setKey: 'nickname', newValue: typed });
        await pages.settingsWritesIdle();`);
      await open(driver, '/');
      await inPage(driver, `
        pages.setSettings({ setKey: 'petOpacity', newValue: 0.5 });
        pages.setSettings({ setKey: 'homeX', newValue: -120 });
        pages.setSettings({ setKey: 'lockPosition', newValue: true });
        await pages.settingsWritesIdle();`);
      assert.equal(readSettingsText(folders), fileText({
        ...DEFAULTS, language: 'en', petScale: 1.2, followMouse: true, personality: 'lively', nickname: 'Mia',
        petOpacity: 0.5, homeX: -120, lockPosition: true,
      }));
    });

    it('shows both routes in English, Chinese and Japanese', async () => {
      const LANGUAGES = [
        ['zh', '照片桌面伙伴', 'CritterPal · 点击登录'],
        ['ja', '写真デスクトップメイト', 'CritterPal · ログイン'],
        ['en', 'Photo desktop mates', 'CritterPal · Sign in'],
      ];
      for (const [language, subtitle, overlayLabel] of LANGUAGES) {
        await open(driver, '/setting');
        await inPage(driver, `pages.handleSettingChange(pages.DispatchType.ChangeAppLanguage, arguments[0]);
          await pages.settingsWritesIdle();`, [language]);
        assert.equal(JSON.parse(readSettingsText(folders)).app.language, language);
        assert.deepEqual(await driver.executeScript(
          'return [localStorage.getItem("language"), localStorage.getItem("languageAutoDetected")];'), [language, 'false']);
        // A new load of each route shows the picked language.
        await open(driver, '/setting');
        await waitFor(async () => (await driver.executeScript('return document.body.innerText;')).includes(subtitle),
          { what: `the settings page in ${language}` });
        await open(driver, '/');
        // Signed out, the overlay shows its sign-in pill.
        await waitFor(async () => (await driver.executeScript(
          'return document.querySelector("[data-page=overlay]")?.innerText ?? "";')).includes(overlayLabel),
        { what: `the overlay page in ${language}` });
        assert.equal(await inPage(driver, 'return pages.language();'), language);
      }
    });
  });

  describe('a settings.json broken by hand', () => {
    let driver;
    const folders = makeFolders();
    const broken = '{"app": {"theme": ';
    before(async () => {
      mkdirSync(folders.appConfig, { recursive: true });
      writeFileSync(settingsFile(folders), broken);
      driver = await webdriver({ display, folders });
    });
    after(async () => { await driver?.stop(); });

    it('sets the broken file aside on the first change and keeps the change', async () => {
      await open(driver, '/setting');
      await inPage(driver, `pages.handleSettingChange(pages.DispatchType.ChangePetScale, 1.5);
        pages.setSettings({ setKey: 'nickname', newValue: 'Mia' });
        await pages.settingsWritesIdle();`);
      // Nothing of the hand-broken file is lost: it is kept beside, whole.
      const aside = await waitFor(() => readdirSync(folders.appConfig).find((name) => name.startsWith('settings.json.bad-')),
        { what: 'the broken file set aside' });
      assert.equal(readFileSync(join(folders.appConfig, aside), 'utf8'), broken);
      await waitFor(() => readSettingsText(folders).includes('Mia'), { what: 'the change stored in a new settings.json' });
      JSON.parse(readSettingsText(folders));
    });
  });
  describe('the settings window beside the overlay', () => {
    let driver;
    const folders = makeFolders();
    const handles = {};
    const use = (label) => driver.request('POST', `/session/${driver.sessionId}/window`, { handle: handles[label] });
    before(async () => {
      driver = await webdriver({ display, folders });
      await open(driver, '/');
      handles.main = await driver.request('GET', `/session/${driver.sessionId}/window`);
      await driver.callHost('open_settings_window');
      handles.setting = await waitFor(async () => (await driver.request('GET', `/session/${driver.sessionId}/window/handles`))
        .find((h) => h !== handles.main), { what: 'the settings window' });
      await use('setting');
      await waitFor(() => driver.executeScript('return !!window.__critterpalPages && !!document.querySelector("[data-page]");'),
        { what: 'the settings page with its handles' });
    });
    after(async () => { await driver?.stop(); });

    it('sends a change made in the settings window to the overlay window as the event', async () => {
      await use('setting');
      await inPage(driver, 'pages.handleSettingChange(pages.DispatchType.ChangeSfxVolume, 0.3); await pages.settingsWritesIdle();');
      await use('main');
      await waitFor(async () => (await inPage(driver, 'return pages.settingState();')).sfxVolume === 0.3,
        { what: 'the overlay window to take the new volume' });
      assert.equal(JSON.parse(readSettingsText(folders)).app.sfxVolume, 0.3);
    });

    it('keeps every key when both windows write at once', async () => {
      await use('setting');
      await inPage(driver, `for (const k of ['nickname', 'birthday']) pages.setSettings({ setKey: k, newValue: k + '-s' });`);
      await use('main');
      await inPage(driver, `pages.setSettings({ setKey: 'weatherCity', newValue: 'rain town' });
        pages.setSettings({ setKey: 'customReminderText', newValue: 'stretch' }); await pages.settingsWritesIdle();`);
      await use('setting');
      await inPage(driver, 'await pages.settingsWritesIdle();');
      const app = JSON.parse(readSettingsText(folders)).app;
      assert.deepEqual([app.nickname, app.birthday, app.weatherCity, app.customReminderText],
        ['nickname-s', 'birthday-s', 'rain town', 'stretch']);
    });
  });
});
