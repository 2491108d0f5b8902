// The settings window's page in the real program against the development service: sign-in with the password
// and in the browser (a stand-in opener records the address), sign-out, choosing a sprite, tabs in the
// address, a Products link no opener can show, the profile fields and the auto start-up switch. The settings
// window opens beside the overlay.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, startKeyring, webdriver, makeFolders, tempRoot, waitFor, findWindow, xdotool } from './harness.mjs';
import { startDevService } from '../../devservice/launch.mjs';

const PAGE_ORIGIN = 'critterpal://localhost';
const SERVICE_PORT = 3300;
const TOKEN_ACCOUNT = ['account', 'access-token'];
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// A stand-in for the desktop's opener: it appends each address it is given to a file, and fails while told to.
function standInOpener() {
  const dir = tempRoot('critterpal-opener-');
  const record = join(dir, 'opened.txt');
  const failing = join(dir, 'fail');
  const script = join(dir, 'xdg-open');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n[ -e '${failing}' ] && exit 3\nexit 0\n`);
  chmodSync(script, 0o755);
  return {
    dir,
    opened: () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []),
    fail: (on) => (on ? writeFileSync(failing, '') : rmSync(failing, { force: true })),
  };
}

// The page's own translation tables, read from their source: what each language must show.
function translationTable(language) {
  const source = readFileSync(join(import.meta.dirname, '../../apps/pet/src/i18n/tables', `${language}.ts`), 'utf8');
  return Object.fromEntries([...source.matchAll(/^\s*("(?:[^"\\]|\\.)*"): ("(?:[^"\\]|\\.)*"),$/gm)]
    .map(([, key, text]) => [JSON.parse(key), JSON.parse(text)]));
}
const TEXTS = { en: translationTable('en'), zh: translationTable('zh'), ja: translationTable('ja') };

// How many lines the text of the element under `css` takes in the page.
const LINES_OF = `const el = document.querySelector(arguments[0]); if (!el) return null;
  const range = document.createRange(); range.selectNodeContents(el);
  return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;`;

describe('the settings window against the development service', () => {
  let display, keyring, svc, driver;
  const folders = makeFolders();
  const opener = standInOpener();
  const handles = {};
  const authFile = join(folders.appConfig, 'auth.json');
  const settingsFile = join(folders.appConfig, 'settings.json');
  const session = () => `/session/${driver.sessionId}`;
  const use = (label) => driver.request('POST', `${session()}/window`, { handle: handles[label] });
  const find = async (css) => (await driver.request('POST', `${session()}/element`, { using: 'css selector', value: css }))[ELEMENT];
  const click = async (css) => driver.request('POST', `${session()}/element/${await find(css)}/click`, {});
  const type = async (css, text) => driver.request('POST', `${session()}/element/${await find(css)}/value`, { text });
  const script = (body, args = []) => driver.executeScript(body, args);
  const present = (css) => script('return !!document.querySelector(arguments[0]);', [css]);
  const settingsApp = () => JSON.parse(readFileSync(settingsFile, 'utf8')).app;
  const signedInState = () => script('const w = document.querySelector("[data-page=setting]"); return w && w.dataset.signedIn;');

  async function openSettingPage(path = '/setting') {
    await driver.navigate(`${PAGE_ORIGIN}${path}`);
    await waitFor(async () => ['in', 'out'].includes(await signedInState()), { what: `the settings page ${path} with its sign-in state` });
  }

  async function signOutFromSettingsTab() {
    await openSettingPage('/setting?tab=1');
    await waitFor(() => present('[data-row=account] button'), { what: 'the account row' });
    await click('[data-row=account] button');
    await waitFor(async () => (await signedInState()) === 'out', { what: 'the page signed out after its reload' })
      .catch(async (error) => {
        // A sign-out that failed says why on the page; the log says what the host did meanwhile.
        error.message += ` (notice: ${JSON.stringify(await script('const n = document.querySelector("[data-row=notice]"); return n && n.textContent;').catch(String))};`
          + ` log: ${readFileSync(join(folders.appConfig, 'CritterPal.log'), 'utf8').slice(-3000)})`;
        throw error;
      });
  }

  const LANGUAGE_LABELS = { en: 'English', zh: '简体中文 | Simplified Chinese', ja: '日本語 | Japanese' };
  const navText = () => script('return document.querySelector(".cp-nav-item[data-tab=MySprites]").textContent;');

  // The list opens and closes with an animation: an entry takes a click once it is shown.
  const listShown = () => script(`const list = document.querySelector(".ant-select-dropdown");
    return !!list && !list.className.includes("hidden") && getComputedStyle(list).opacity === "1";`);
  async function openLanguageList() {
    await waitFor(async () => !(await listShown()), { what: 'the language list closed' });
    await click('[data-row=language] .ant-select');
    await waitFor(listShown, { what: 'the language list shown' });
  }

  // Picks a language in the Settings tab's list as a user does, and waits for the window to show it.
  async function pickLanguage(language) {
    await openLanguageList();
    await click(`.ant-select-item-option[title="${LANGUAGE_LABELS[language]}"]`);
    await waitFor(async () => (await navText()) === TEXTS[language]['My Sprite'], { what: `the window in ${language}` });
  }

  before(async () => {
    display = await startDisplay({});
    keyring = await startKeyring(display);
    svc = await startDevService({ port: SERVICE_PORT, runDir: tempRoot('critterpal-devservice-') });
    driver = await webdriver({ display, folders, env: { PATH: `${opener.dir}:${process.env.PATH}` } });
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
    await display?.stop();
  });

  it('signs in with the password: the card goes, the token is in the Secret Service and in no file', async () => {
    const { email, password } = svc.credentials;
    assert.equal(await present('.cp-login-card'), true);
    await type('.cp-login-card input[type=email]', email);
    await type('.cp-login-card input[type=password]', `${password}\uE007`);
    await waitFor(async () => (await signedInState()) === 'in' && !(await present('.cp-login-card')), { what: 'the sign-in card to go' });
    const token = (await keyring.lookup(...TOKEN_ACCOUNT))?.trim();
    assert.match(token ?? '', /^[A-Za-z0-9_-]{20,}$/);
    // Files only: the folder also holds the one-instance FIFO, whose read would wait for a writer.
    for (const entry of readdirSync(folders.appConfig, { withFileTypes: true }).filter((e) => e.isFile())) {
      assert.ok(!readFileSync(join(folders.appConfig, entry.name), 'utf8').includes(token), `${entry.name} holds no token`);
    }
  });

  it('choosing a sprite stores it and reloads the overlay on it', async () => {
    await use('main');
    await script('window.__settingsWindowMark = "before";');
    await use('setting');
    await openSettingPage('/setting?tab=0');
    await waitFor(() => present('.sprite-card[data-sprite=mochi] [data-action=use]'), { what: 'the sprite cards' });
    await click('.sprite-card[data-sprite=mochi] [data-action=use]');
    await waitFor(async () => (await script('return document.querySelector(".sprite-card[data-sprite=mochi]").className;')).includes('is-active'),
      { what: 'the card marked active' });
    await waitFor(() => JSON.parse(readFileSync(authFile, 'utf8')).velbri_selected_sprite === 'mochi', { what: 'the choice in auth.json' });
    await use('main');
    await waitFor(async () => (await script('return window.__settingsWindowMark || null;')) === null, { what: 'the overlay to reload' });
    await use('setting');
  });

  it('the 3D pet is among the sprites: choosing it reloads the overlay on the 3D renderer', async () => {
    const log = join(folders.appConfig, 'CritterPal.log');
    const petReadyLines = () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter((l) => l.includes('pet renderer ready')).length : 0);
    const before = petReadyLines();
    await use('main');
    await script('window.__settingsWindowMark = "before";');
    await use('setting');
    await openSettingPage('/setting?tab=0');
    const card = '.sprite-card[data-sprite=bloop]';
    await waitFor(() => present(`${card} [data-action=use]`), { what: 'the 3D pet\'s card' });
    // The card shows the pet's preview from the service until its cached copy (which shows offline too) is stored.
    assert.match(await script(`return document.querySelector("${card} .sprite-card-cover img").src;`),
      /\/media\/pets\/bloop\/preview\.png$|bloop_list_preview\.png$/);
    await click(`${card} [data-action=use]`);
    await waitFor(() => JSON.parse(readFileSync(authFile, 'utf8')).velbri_selected_sprite === 'bloop', { what: 'the choice in auth.json' });
    await use('main');
    await waitFor(async () => (await script('return window.__settingsWindowMark || null;')) === null, { what: 'the overlay to reload' });
    const drawn = () => script(`const page = document.querySelector("[data-page=overlay]");
      return page && { state: page.dataset.loadState, canvases: page.querySelectorAll("canvas").length, videos: page.querySelectorAll("video").length };`);
    await waitFor(async () => (await drawn())?.state === 'ready' && petReadyLines() > before,
      { what: 'the overlay ready with the 3D renderer', timeoutMs: 60000 }).catch(async (error) => {
      error.message += `; overlay ${JSON.stringify(await drawn())}`;
      throw error;
    });
    assert.deepEqual(await drawn(), { state: 'ready', canvases: 1, videos: 0 });
    await use('setting');
  });

  it('opens Products from ?tab=2 and follows the history of clicked tabs', async () => {
    await openSettingPage('/setting?tab=2&keep=yes');
    const active = () => script('const a = document.querySelector(".cp-nav-item.is-active"); return a && a.dataset.tab;');
    assert.equal(await active(), 'Products');
    await waitFor(() => present('.cp-products .cp-product-card'), { what: 'the product cards' });
    await click('.cp-nav-item[data-tab=About]');
    await waitFor(async () => (await active()) === 'About', { what: 'About active' });
    assert.match(await driver.currentUrl(), /\?tab=3&keep=yes$|\?keep=yes&tab=3$/);
    await click('.cp-nav-item[data-tab=Settings]');
    await waitFor(async () => (await active()) === 'Settings', { what: 'Settings active' });
    await driver.request('POST', `${session()}/back`, {});
    await waitFor(async () => (await active()) === 'About', { what: 'back to About' });
    await driver.request('POST', `${session()}/back`, {});
    await waitFor(async () => (await active()) === 'Products', { what: 'back to Products' });
    await driver.request('POST', `${session()}/forward`, {});
    await waitFor(async () => (await active()) === 'About', { what: 'forward to About' });
    await openSettingPage('/setting?tab=nope');
    assert.equal(await active(), null);
    assert.equal(await present('.cp-sprites, .cp-loader'), true);
  });

  it('a Products Visit that no opener can show says so with the address to copy; one that opens says nothing', async () => {
    await openSettingPage('/setting?tab=2');
    await waitFor(() => present('[data-product=studio] .cp-product-btn'), { what: 'the product cards' });
    const shown = () => script(`const n = document.querySelector(".cp-products-unopened");
      return n && { text: n.textContent, address: n.querySelector(".cp-unopened-address").value };`);
    opener.fail(true);
    try {
      const before = opener.opened().length;
      await click('[data-product=studio] .cp-product-btn');
      const notice = await waitFor(shown, { what: 'the address that could not be opened' });
      assert.deepEqual(opener.opened().slice(before), ['https://studio.velbrin.example']);
      assert.equal(notice.address, 'https://studio.velbrin.example');
      assert.ok(notice.text.includes(TEXTS.en['products.openFailed']), `the notice says so: ${notice.text}`);
    } finally {
      opener.fail(false);
    }
    const before = opener.opened().length;
    await click('[data-product=shop] .cp-product-btn');
    await waitFor(async () => opener.opened().length === before + 1 && (await shown()) === null, { what: 'the notice gone after an address that opened' });
    assert.equal(opener.opened().at(-1), 'https://shop.velbrin.example');
  });

  it('keeps every keystroke of two profile fields typed fast in settings.json; the city keeps its blanks as typed', async () => {
    await openSettingPage('/setting?tab=1');
    await waitFor(() => present('input[name=nickname]'), { what: 'the profile fields' });
    await type('input[name=nickname]', 'Pip the Brave');
    await type('input[name=weatherCity]', ' New York ');
    await waitFor(() => settingsApp().nickname === 'Pip the Brave' && settingsApp().weatherCity === 'New York',
      { what: 'both fields in settings.json' });
    assert.equal(await script('return document.querySelector("input[name=weatherCity]").value;'), ' New York ');
  });

  it('the reminder minutes field shows what settings.json holds after each key', async () => {
    await openSettingPage('/setting?tab=1');
    const field = 'input[name=customReminderMins]';
    await waitFor(() => present(field), { what: 'the minutes field' });
    const shown = () => script('return document.querySelector(arguments[0]).value;', [field]);
    for (const [keys, stored] of [['9', 9], ['0', 90], ['0', 720]]) {
      await type(field, keys);
      await waitFor(async () => settingsApp().customReminderMins === stored && (await shown()) === String(stored),
        { what: `${stored} stored and shown`, describe: async () => `shown ${await shown()}, stored ${settingsApp().customReminderMins}` });
    }
  });

  it('the Settings tab\'s rows keep their place when the companion profile arrives', async () => {
    await use('main');
    await waitFor(() => script('return !!window.__critterpalPages && !!window.__critterpalPages.companion();'), { what: 'the overlay\'s companion' });
    await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      Promise.resolve(window.__critterpalPages.companion().recordInteraction('chat')).then(() => done(true), (e) => done(String(e)));`);
    const companionFile = join(folders.appConfig, 'companion.json');
    await waitFor(() => existsSync(companionFile) && readFileSync(companionFile, 'utf8').includes('firstDay'), { what: 'the bond record in companion.json' });
    await use('setting');
    await openSettingPage('/setting?tab=0');
    await script(`window.__tops = [];
      const panel = document.querySelector('.cp-panel');
      const probe = () => {
        const row = document.querySelector('[data-row=allowAutoStartUp]');
        if (row) window.__tops.push([Math.round(row.getBoundingClientRect().top), !!document.querySelector('[data-row=bond]')]);
      };
      new MutationObserver(probe).observe(panel, { childList: true, subtree: true, attributes: true });`);
    await click('.cp-nav-item[data-tab=Settings]');
    await waitFor(() => present('[data-row=bond]'), { what: 'the bond card' });
    const tops = await script('return window.__tops;');
    assert.ok(tops.length > 0 && tops.at(-1)[1], JSON.stringify(tops));
    assert.deepEqual([...new Set(tops.map(([top]) => top))], [tops[0][0]], `the row stayed where it was first drawn: ${JSON.stringify(tops)}`);
  });

  it('the auto start-up switch creates and removes the autostart entry', async () => {
    const entry = join(folders.config, 'autostart', 'CritterPal.desktop');
    const toggle = '[data-row=allowAutoStartUp] button[role=switch]';
    const checked = () => script('return document.querySelector(arguments[0]).getAttribute("aria-checked");', [toggle]);
    await waitFor(() => present(toggle), { what: 'the switch' });
    assert.equal(existsSync(entry), false);
    await click(toggle);
    await waitFor(() => existsSync(entry) && checked().then((v) => v === 'true'), { what: 'the entry and the switch on' });
    await click(toggle);
    await waitFor(async () => !existsSync(entry) && (await checked()) === 'false', { what: 'the entry gone and the switch off' });
  });

  it('signs out: token and caches are gone and the page comes back signed out', async () => {
    await signOutFromSettingsTab();
    assert.equal(await keyring.lookup(...TOKEN_ACCOUNT), null);
    const auth = JSON.parse(readFileSync(authFile, 'utf8'));
    assert.deepEqual(Object.keys(auth).filter((k) => k.startsWith('velbri_')), []);
    assert.equal(existsSync(join(folders.appData, 'sprite-cache')), false);
  });

  it('keeps the browser sign-in\'s Cancel on one line in every language; when no browser opens it shows the address and still signs in', async () => {
    const waitingFits = async (language, message) => {
      const texts = TEXTS[language];
      await waitFor(async () => (await script('return document.querySelector(".cp-login-waiting span").textContent;')) === texts[message]
        && (await script('return document.querySelector(".cp-login-waiting button").textContent;')) === texts['activate.providerCancel'],
      { what: `the waiting box in ${language}` });
      assert.equal(await script(LINES_OF, ['.cp-login-waiting button']), 1, `Cancel on one line in ${language}`);
      const [button, card] = await script(`return [".cp-login-waiting button", ".cp-login-card"].map((css) => {
        const r = document.querySelector(css).getBoundingClientRect(); return { left: r.left, right: r.right }; });`);
      assert.ok(button.left >= card.left && button.right <= card.right, `Cancel inside the card in ${language}`);
    };
    const languageButton = { zh: 1, en: 2, ja: 3 };
    const pickOnCard = (language) => click(`.cp-login-langs button:nth-child(${languageButton[language]})`);

    await click('.cp-login-providers [data-provider=google]');
    for (const language of ['ja', 'zh', 'en']) {
      await pickOnCard(language);
      await waitingFits(language, 'activate.providerWaiting');
    }
    assert.equal(await present('.cp-login-address'), false);
    await click('.cp-login-waiting button');
    await waitFor(() => present('.cp-login-providers'), { what: 'the providers after Cancel' });

    opener.fail(true);
    try {
      const before = opener.opened().length;
      await click('.cp-login-providers [data-provider=google]');
      const address = await waitFor(() => script('const a = document.querySelector(".cp-login-address"); return a && a.value;'),
        { what: 'the address to copy' });
      assert.equal(opener.opened().length, before + 1);
      assert.equal(address, opener.opened().at(-1));
      for (const language of ['ja', 'zh', 'en']) {
        await pickOnCard(language);
        await waitingFits(language, 'activate.providerOpenFailed');
      }
      // Opened by hand: the page keeps polling and signs in.
      const url = new URL(address);
      assert.equal((await svc.request('GET', `${url.pathname}${url.search}`)).status, 200);
      await svc.dev.approve(url.searchParams.get('desktop_code'));
      await waitFor(async () => (await signedInState()) === 'in' && !(await present('.cp-login-card')),
        { what: 'the poll to sign the window in' });
    } finally {
      opener.fail(false);
    }
    await signOutFromSettingsTab();
  });

  it('signs in through the browser: the opener gets the page with language, provider and a fresh code', async () => {
    const openedBefore = opener.opened().length;
    await click('.cp-login-providers [data-provider=google]');
    await waitFor(() => present('.cp-login-waiting'), { what: 'the waiting box' });
    const address = await waitFor(() => opener.opened().length > openedBefore && opener.opened().at(-1), { what: 'the opener to be called' });
    const url = new URL(address);
    assert.equal(url.origin, svc.origin);
    assert.equal(url.pathname, '/en/auth');
    assert.equal(url.searchParams.get('provider'), 'google');
    const code = url.searchParams.get('desktop_code');
    assert.match(code, /^[0-9a-f]{32}$/);
    const log = join(folders.appConfig, 'CritterPal.log');
    if (existsSync(log)) assert.ok(!readFileSync(log, 'utf8').includes(code), 'the log holds no desktop code');
    const page = await svc.request('GET', `${url.pathname}${url.search}`);
    assert.equal(page.status, 200);
    await svc.dev.approve(code);
    await waitFor(async () => (await signedInState()) === 'in' && !(await present('.cp-login-card')),
      { what: 'the poll to sign the window in' });
    assert.match((await keyring.lookup(...TOKEN_ACCOUNT))?.trim() ?? '', /^[A-Za-z0-9_-]{20,}$/);
  });
  it('the monitor picker with two monitors moves the overlay there and stores the index', async () => {
    await display.setMonitors([
      { name: 'LEFT', x: 0, y: 0, width: 640, height: 800 },
      { name: 'RIGHT', x: 640, y: 0, width: 640, height: 800 },
    ]);
    await openSettingPage('/setting?tab=0');
    await waitFor(() => present('[data-monitor="1"]'), { what: 'the monitor buttons' });
    assert.match(await script('return document.querySelector("[data-monitor=\\"1\\"]").textContent;'), /2 · 640×800$/);
    await click('[data-monitor="1"]');
    const overlay = await findWindow({ display, role: 'main' });
    await waitFor(async () => {
      const g = await display.geometry(overlay);
      return g.x === 640 && g.y === 0 && g.width === 640 && g.height === 800;
    }, { what: 'the overlay on the right monitor' });
    await waitFor(() => settingsApp().monitorIndex === 1, { what: 'monitorIndex in settings.json' });
  });

  it('renders its texts in all three languages', async () => {
    const TEXTS = [
      ['zh', '我的伙伴', '照片桌面伙伴'],
      ['ja', 'マイメイト', '写真デスクトップメイト'],
      ['en', 'My Mates', 'Photo desktop mates'],
    ];
    await openSettingPage('/setting?tab=1');
    for (const [language, tab, subtitle] of TEXTS) {
      await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
        const p = window.__critterpalPages; p.handleSettingChange(p.DispatchType.ChangeAppLanguage, arguments[0]);
        p.settingsWritesIdle().then(() => done(null));`, [language]);
      await waitFor(async () => (await script('return document.querySelector(".cp-nav-item[data-tab=MySprites]").textContent;')) === tab
        && (await script('return document.querySelector(".cp-brand-sub").textContent;')) === subtitle,
      { what: `the window in ${language}` });
      assert.equal(settingsApp().language, language);
    }
  });

  it('shows every language\'s name whole in the language list and the last sync in the form of the chosen language', async () => {
    await waitFor(() => JSON.parse(readFileSync(authFile, 'utf8')).velbri_last_sync_at, { what: 'a last sync in auth.json' });
    const FORMS = {
      en: /^\d{1,2}\/\d{1,2}\/\d{4}, \d{1,2}:\d{2}:\d{2}\s[AP]M$/,
      zh: /^\d{4}\/\d{1,2}\/\d{1,2} \d{1,2}:\d{2}:\d{2}$/,
      ja: /^\d{4}\/\d{1,2}\/\d{1,2} \d{1,2}:\d{2}:\d{2}$/,
    };
    const cut = (css) => script(`return [...document.querySelectorAll(arguments[0])].filter((el) => el.scrollWidth > el.clientWidth)
      .map((el) => el.textContent);`, [css]);
    await openSettingPage('/setting?tab=1');
    await waitFor(() => present('[data-row=language] .ant-select'), { what: 'the language row' });
    for (const language of ['zh', 'ja', 'en']) {
      await pickLanguage(language);
      await openLanguageList();
      assert.deepEqual(await cut('.ant-select-item-option-content'), [], `options cut in ${language}`);
      await click('[data-row=language] .ant-select');
      assert.deepEqual(await cut('[data-row=language] .ant-select-content, [data-row=language] .ant-select-selection-item'), [],
        `the chosen language cut in ${language}`);
      assert.equal(await script('return document.querySelector("[data-row=language] .cp-row-desc").textContent;'),
        TEXTS[language]['settings.languageDesc']);
      const [before, after] = TEXTS[language]['settings.lastSync'].split('{{time}}');
      const account = await script('return document.querySelector("[data-row=account] .cp-row-desc").textContent;');
      const at = account.indexOf(before);
      assert.ok(at >= 0, `the last sync in "${account}"`);
      const time = account.slice(at + before.length, after ? account.lastIndexOf(after) : undefined);
      assert.match(time, FORMS[language], `the last sync in ${language}`);
    }
  });

  it('a language picked in the settings window reaches the overlay at once: its open menu, its status panel, new bubbles', async () => {
    const overlayText = (css) => script('const el = document.querySelector(arguments[0]); return el ? el.textContent : null;', [css]);
    await openSettingPage('/setting?tab=1');
    await waitFor(() => present('[data-row=language] .ant-select'), { what: 'the language row' });
    await pickLanguage('en');
    await use('main');
    await waitFor(async () => (await script('return document.querySelector("[data-page=overlay]")?.dataset.loadState;')) === 'ready',
      { what: 'the overlay with its sprite', timeoutMs: 60000 });
    // The menu stays open while the pointer is on it, as when the user opened it. It never covers the sprite, so it
    // is opened beside the sprite, where it stands at the click.
    const frame = await display.geometry(await findWindow({ display, role: 'main' }));
    const at = await script(`const r = document.querySelector('[data-overlay=container] > div').getBoundingClientRect();
      return { x: r.right + 240 < innerWidth ? Math.round(r.right + 20) : Math.max(8, Math.round(r.left - 220)), y: 40 };`);
    await display.moveMouse(frame.x + at.x + 20, frame.y + at.y + 20);
    await script('window.__critterpalOverlay.seams.openContextMenu(arguments[0], arguments[1]);', [at.x, at.y]);
    await waitFor(async () => (await overlayText('[data-companion=menu]'))?.includes(TEXTS.en['menu.hide15']), { what: 'the menu in English' })
      .catch(async (error) => {
        error.message += `; menu ${JSON.stringify(await overlayText('[data-companion=menu]'))}, overlay ${
          await script('return document.querySelector("[data-page=overlay]")?.outerHTML.slice(0, 600);')}`;
        throw error;
      });

    await use('setting');
    await pickLanguage('ja');
    await use('main');
    await waitFor(async () => (await overlayText('[data-companion=menu]'))?.includes(TEXTS.ja['menu.hide15']),
      { what: 'the open menu in Japanese' }).catch(async (error) => {
      error.message += `; menu ${JSON.stringify(await overlayText('[data-companion=menu]'))}, overlay language ${
        await script('return window.__critterpalPages.language();')}, store ${JSON.stringify(await script('return window.__critterpalPages.settingState();'))}`;
      throw error;
    });
    assert.equal((await overlayText('[data-companion=menu]')).includes(TEXTS.en['menu.hide15']), false);
    await script('const s = window.__critterpalOverlay.seams; s.closeContextMenu(); s.showStatusPanel();');
    await waitFor(async () => (await overlayText('[data-companion=status]'))?.includes(TEXTS.ja['panel.title']),
      { what: 'the status panel in Japanese' });
    await script(`[...document.querySelectorAll("[data-companion=status] button")]
      .find((b) => b.textContent.startsWith(arguments[0])).click();`, [TEXTS.ja['panel.feedWater']]);
    // The line may carry the nickname typed into the profile before.
    await waitFor(async () => (await overlayText('[data-companion=bubble]'))?.includes(TEXTS.ja['bubble.feed.water']),
      { what: 'the bubble in Japanese' }).catch(async (error) => {
      error.message += `; bubble ${JSON.stringify(await overlayText('[data-companion=bubble]'))}`;
      throw error;
    });
    await script('window.__critterpalOverlay.seams.hideStatusPanel();');
    await use('setting');
  });

  it('dragging the title bar moves the window', async () => {
    const id = await findWindow({ display, role: 'setting' });
    const before = await display.geometry(id);
    const x = before.x + 200;
    const y = before.y + 20;
    await xdotool(display, ['mousemove', String(x), String(y)]);
    await xdotool(display, ['mousedown', '1']);
    for (let step = 1; step <= 6; step++) await xdotool(display, ['mousemove', String(x + step * 20), String(y + step * 15)]);
    await xdotool(display, ['mouseup', '1']);
    await waitFor(async () => {
      const now = await display.geometry(id);
      return Math.abs(now.x - before.x - 120) <= 8 && Math.abs(now.y - before.y - 90) <= 8;
    }, { what: 'the window to follow the drag' }).catch(async (error) => {
      error.message += `; from ${JSON.stringify(before)} to ${JSON.stringify(await display.geometry(id))}`;
      throw error;
    });
  });
});
