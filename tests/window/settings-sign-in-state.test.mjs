// The settings window and the overlay tell the same sign-in state: after a sign-in through the card, My sprites
// shows the account's sprites at once; a token the service refuses signs out cleanly, so the settings window
// shows the sign-in card and the overlay's pill asks to sign in, in English, Chinese and Japanese.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, startKeyring, webdriver, makeFolders, tempRoot, waitFor, inPage } from './harness.mjs';
import { startDevService } from '../../devservice/launch.mjs';

const PAGE_ORIGIN = 'critterpal://localhost';
const TOKEN_ACCOUNT = ['account', 'access-token'];
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

describe('one sign-in state for the settings window and the overlay', () => {
  let display, keyring, svc, driver;
  const folders = makeFolders();
  const handles = {};
  const session = () => `/session/${driver.sessionId}`;
  const use = (label) => driver.request('POST', `${session()}/window`, { handle: handles[label] });
  const script = (body, args = []) => driver.executeScript(body, args);
  const present = (css) => script('return !!document.querySelector(arguments[0]);', [css]);
  const text = (css) => script('const el = document.querySelector(arguments[0]); return el ? el.textContent : null;', [css]);
  const signedInState = () => script('const w = document.querySelector("[data-page=setting]"); return w && w.dataset.signedIn;');
  const find = async (css) => (await driver.request('POST', `${session()}/element`, { using: 'css selector', value: css }))[ELEMENT];
  const type = async (css, value) => driver.request('POST', `${session()}/element/${await find(css)}/value`, { text: value });
  const t = (key) => inPage(driver, 'return pages.t(arguments[0]);', [key]);

  async function setLanguage(language) {
    await inPage(driver, 'await pages.handleSettingChange(pages.DispatchType.ChangeAppLanguage, arguments[0]);', [language]);
    await waitFor(async () => (await inPage(driver, 'return pages.language();')) === language, { what: `the page in ${language}` });
  }

  before(async () => {
    display = await startDisplay({});
    keyring = await startKeyring(display);
    svc = await startDevService({ port: 3300, runDir: tempRoot('critterpal-devservice-') });
    mkdirSync(folders.appConfig, { recursive: true });
    writeFileSync(join(folders.appConfig, 'settings.json'), JSON.stringify({ app: { allowRoaming: false } }, null, 2));
    driver = await webdriver({ display, folders });
    await driver.navigate(`${PAGE_ORIGIN}/`);
    handles.main = await driver.request('GET', `${session()}/window`);
    await waitFor(() => script('return !!document.querySelector("[data-page=overlay]");'), { what: 'the overlay page' });
    await driver.callHost('open_settings_window');
    handles.setting = await waitFor(async () => (await driver.request('GET', `${session()}/window/handles`))
      .find((h) => h !== handles.main), { what: 'the settings window' });
    await use('setting');
    await waitFor(async () => (await signedInState()) === 'out', { what: 'the settings window signed out' });
  });
  after(async () => {
    await driver?.stop();
    await svc?.stop();
    await keyring?.stop();
    await display?.stop();
  });

  it('after a sign-in through the card, My sprites shows the sprites at once, not the sign-in notice', async () => {
    await driver.navigate(`${PAGE_ORIGIN}/setting?tab=0`);
    await waitFor(() => present('[data-state=needLogin]'), { what: 'My sprites under the card' });
    const { email, password } = svc.credentials;
    await type('.cp-login-card input[type=email]', email);
    await type('.cp-login-card input[type=password]', `${password}\uE007`);
    await waitFor(() => present('.sprite-card[data-sprite=pip]'), { what: 'the sprite cards without choosing a tab', timeoutMs: 60000 });
    assert.equal(await present('[data-state=needLogin]'), false);
    assert.equal(await signedInState(), 'in');
  });

  for (const language of ['en', 'zh', 'ja']) {
    it(`${language}: a token the service refuses signs out to the sign-in card, and the overlay asks to sign in`, async () => {
      await use('setting');
      await driver.navigate(`${PAGE_ORIGIN}/setting?tab=1`);
      await waitFor(async () => ['in', 'out'].includes(await signedInState()), { what: 'the settings page' });
      if ((await signedInState()) === 'out') {
        const { email, password } = svc.credentials;
        await inPage(driver, 'await pages.engine.signInWithPassword(arguments[0], arguments[1]);', [email, password]);
      }
      await setLanguage(language);
      assert.ok((await keyring.lookup(...TOKEN_ACCOUNT))?.trim(), 'a token is stored');
      await svc.dev.setState({ revokeTokens: true });
      await driver.navigate(`${PAGE_ORIGIN}/setting?tab=0`);
      await waitFor(async () => (await signedInState()) === 'out' && (await present('.cp-login-card')),
        { what: 'the sign-in card after the refusal', timeoutMs: 60000 });
      assert.equal(await text('.cp-login-card h1, .cp-login-card h2, .cp-login-card h3'), await t('activate.title'));
      assert.equal(await keyring.lookup(...TOKEN_ACCOUNT), null, 'the refused token is gone');
      const auth = JSON.parse(readFileSync(join(folders.appConfig, 'auth.json'), 'utf8'));
      assert.deepEqual(Object.keys(auth).filter((k) => k.startsWith('velbri_')), []);
      const pill = await t('overlay.pillLogin');
      await use('main');
      await waitFor(async () => (await text('[data-page=overlay] button')) === pill, { what: `the pill "${pill}"`, timeoutMs: 60000 });
    });
  }
});
