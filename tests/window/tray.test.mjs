// The tray icon and its menu on the real binary, read and clicked over the menu protocol by a small
// tray host on the display's private session bus.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDisplay, launchProgram, webdriver, makeFolders, waitFor, findWindow, outputTail } from './harness.mjs';
import { startTrayHost } from './tray-host.mjs';
const ICON = fileURLToPath(new URL('../../resources/icon/window-icon-32.rgba', import.meta.url));

const LABELS = {
  en: ['Show sprite', 'Pause / Resume', 'Quiet mode', 'Hide for 15 min', null, 'Call to cursor', 'Send home',
    'Switch sprite', null, 'Settings', 'Restart client', 'Quit client'],
  zh: ['显示精灵', '暂停 / 继续', '安静模式', '隐藏 15 分钟', null, '召回到鼠标旁', '回家', '切换精灵', null, '设置',
    '重启客户端', '退出客户端'],
  ja: ['精霊を表示', '一時停止 / 再開', 'サイレントモード', '15分間隠す', null, 'カーソルの側へ呼ぶ', 'おうちへ帰す',
    '精霊を切り替え', null, '設定', 'クライアントを再起動', 'クライアントを終了'],
};

const labelsOf = (menu) => menu.map((entry) => (entry.type === 'separator' ? null : entry.label));

describe('tray icon and menu', () => {
  let display;
  let tray;

  before(async () => {
    display = await startDisplay({ width: 1024, height: 700 });
    tray = await startTrayHost(display);
  });
  after(async () => { await display?.stop(); });

  const languageCases = [
    { language: 'auto', lang: 'ja_JP.UTF-8', want: 'ja' },
    { language: 'zh-CN', lang: 'en_US.UTF-8', want: 'zh' },
    { language: 'ZH', lang: 'zh_CN.UTF-8', want: 'en' },
    { language: 'fr', lang: 'ja_JP.UTF-8', want: 'en' },
  ];
  for (const { language, lang, want } of languageCases) {
    it(`registers the icon with its menu in ${want} for the language ${language} (LANG ${lang})`, async () => {
      const folders = makeFolders();
      mkdirSync(folders.appConfig, { recursive: true });
      writeFileSync(join(folders.appConfig, 'settings.json'), JSON.stringify({ app: { language } }));
      const before = tray.registrations().length;
      const program = launchProgram({ display, folders, env: { LANG: lang } });
      try {
        await tray.waitRegistered(before + 1, program);
        const { item, menu, icon } = await tray.ask({ op: 'item' });
        assert.deepEqual(labelsOf(menu), LABELS[want]);
        assert.ok(menu.every((entry) => entry.enabled !== false && entry.visible !== false), 'every entry enabled');
        assert.ok(menu.every((entry) => !entry['children-display'] && !entry['toggle-type'] && !entry.shortcut),
          'no submenu, check mark or shortcut');
        assert.equal(item.Id, 'main-tray');
        assert.equal(item.Title, 'CritterPal', 'no title of our own at creation: the icon shows the program name');
        assert.equal(item.ItemIsMenu, false, 'hosts keep the menu to the secondary click');
        assert.equal(item.Status, 'Active');
        // The window icon in its own colours, pixel for pixel.
        assert.equal(icon.width, 32);
        assert.equal(icon.rgba, readFileSync(ICON).toString('hex'));
      } finally {
        await program.stop();
      }
    });
  }

  it('quits with status 0 through the menu and removes the session marker', async () => {
    const folders = makeFolders();
    const before = tray.registrations().length;
    const program = launchProgram({ display, folders });
    await tray.waitRegistered(before + 1, program);
    const marker = join(folders.appConfig, 'diag-session.open');
    assert.ok(existsSync(marker));
    await tray.click('Quit client');
    const exit = await program.waitExit();
    assert.deepEqual(exit, { code: 0, signal: null }, outputTail(program.entry));
    assert.equal(existsSync(marker), false);
    assert.match(readFileSync(join(folders.appConfig, 'CritterPal.log'), 'utf8'), /Quit CritterPal/);
  });

  it('restarts as a new instance that registers again and opens a new session', async () => {
    const folders = makeFolders();
    const before = tray.registrations().length;
    const program = launchProgram({ display, folders });
    try {
      await tray.waitRegistered(before + 1, program);
      const first = tray.registrations().at(-1).bus;
      await tray.click('Restart client');
      await tray.waitRegistered(before + 2);
      assert.notEqual(tray.registrations().at(-1).bus, first, 'a new connection to the bus');
      assert.equal(program.exited(), null, 'the program runs on');
      assert.ok(existsSync(join(folders.appConfig, 'diag-session.open')), 'the new run marked its session');
      const log = readFileSync(join(folders.appConfig, 'CritterPal.log'), 'utf8');
      assert.equal(log.match(/Restart CritterPal/g)?.length, 1, log);
      assert.equal(log.match(/app started/g)?.length, 2, 'two starts');
    } finally {
      await program.stop();
    }
  });

  describe('choices acting on the windows', () => {
    let driver;
    const contexts = {};
    const call = (cmd, args) => driver.callHost(cmd, args);
    const windows = async () => (await call('plugin:window|get_all_windows')).ok?.sort();

    before(async () => {
      const before = tray.registrations().length;
      driver = await webdriver({ display, folders: makeFolders() });
      await driver.navigate('critterpal://localhost/');
      await tray.waitRegistered(before + 1);
      // The overlay titles the icon once its first load settles: wait for that, so no test's own title races it.
      await waitFor(async () => ['ready', 'error', 'needs-activation'].includes(await driver.executeScript(
        'const el = document.querySelector("[data-load-state]"); return el ? el.dataset.loadState : null;')),
      { what: 'the overlay\'s first load to settle' });
      contexts.main = await driver.request('GET', `/session/${driver.sessionId}/window`);
    });
    after(async () => { await driver?.stop(); });

    it('gives the icon the title and tooltip set_tray_tooltip sets', async () => {
      assert.deepEqual(await call('set_tray_tooltip', { text: 'Paused' }), { ok: null });
      await waitFor(async () => (await tray.ask({ op: 'item' })).item.Title === 'Paused', { what: 'the title' });
      assert.deepEqual((await tray.ask({ op: 'item' })).item.ToolTip, ['', [], 'Paused', '']);
    });

    it('answers a primary click (Activate) without acting on it', async () => {
      assert.deepEqual(await windows(), ['main']);
      assert.deepEqual(await tray.ask({ op: 'activate' }), { activated: true });
      await tray.ask({ op: 'item' });
      assert.deepEqual(await windows(), ['main'], 'no window opened');
    });

    it('forwards hide15 to the overlay page as "tray-command"', async () => {
      await driver.executeScript(`
        const bridge = window.__critterpalIpc;
        window.__trayCommands = [];
        const id = bridge.register((e) => window.__trayCommands.push(e.payload));
        window.__critterpalIpc.post(JSON.stringify({ cmd: 'plugin:event|listen',
          args: { event: 'tray-command', target: { kind: 'Any' }, handler: id }, key: bridge.key }));`);
      await waitFor(async () => {
        await tray.click('Hide for 15 min');
        return (await driver.executeScript('return window.__trayCommands.length')) > 0;
      }, { what: 'the page to hear the tray' });
      const heard = await driver.executeScript('return window.__trayCommands');
      assert.ok(heard.every((payload) => payload === 'hide15'), JSON.stringify(heard));
    });

    it('opens one settings window however often Settings is chosen', async () => {
      await tray.click('Settings');
      await tray.click('Settings');
      await findWindow({ display, role: 'setting' });
      await waitFor(async () => (await windows())?.length === 2, { what: 'two windows' });
      assert.deepEqual(await windows(), ['main', 'setting']);
    });

    it('rebuilds a closed overlay on Show sprite', async () => {
      const handles = await driver.request('GET', `/session/${driver.sessionId}/window/handles`);
      contexts.setting = handles.find((h) => h !== contexts.main);
      await driver.request('POST', `/session/${driver.sessionId}/window`, { handle: contexts.setting });
      assert.deepEqual(await call('plugin:window|close', { label: 'main' }), { ok: null });
      await waitFor(async () => (await windows())?.length === 1, { what: 'the overlay to close' });
      await tray.click('Show sprite');
      await waitFor(async () => (await windows())?.length === 2, { what: 'the overlay to come back' });
      await findWindow({ display, role: 'main' });
    });
  });

  it('starts without a tray host, says so, and shows the overlay', async () => {
    const bare = await startDisplay({ width: 800, height: 600 });
    try {
      const folders = makeFolders();
      const program = launchProgram({ display: bare, folders });
      await findWindow({ display: bare, pid: program.pid, role: 'main' });
      await waitFor(() => /No tray host on this desktop/.test(program.entry.stdout), { what: 'the log line' });
      assert.equal(program.exited(), null);
      await program.stop();
    } finally {
      await bare.stop();
    }
  });
});
