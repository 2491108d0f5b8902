// The settings window and the rebuilt overlay, opened through the program's own commands.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, webdriver, makeFolders, waitFor, findWindow } from './harness.mjs';

const SCREEN = { width: 1280, height: 800 };

describe('windows opened by commands', () => {
  let display;
  let driver;
  const folders = makeFolders();

  before(async () => {
    display = await startDisplay(SCREEN);
    driver = await webdriver({ display, folders });
    await driver.navigate('critterpal://localhost/');
  });
  after(async () => {
    await driver?.stop();
    await display?.stop();
  });

  const call = (cmd, args) => driver.callHost(cmd, args);

  it('opens one settings window however often it is asked for', async () => {
    assert.deepEqual(await call('open_settings_window'), { ok: null });
    assert.deepEqual(await call('open_settings_window'), { ok: null });
    const id = await findWindow({ display, role: 'setting' });
    const props = await display.windowProps(id);
    assert.equal(props.title, 'CritterPal Settings');
    const geo = await display.geometry(id);
    assert.deepEqual({ width: geo.width, height: geo.height }, { width: 1000, height: 650 });
    assert.ok(props.motifHints && props.motifHints.decorations === 0, 'undecorated: the page draws its title bar');
    await waitFor(async () => (await call('plugin:window|get_all_windows')).ok?.length === 2, { what: 'two windows' });
    assert.deepEqual((await call('plugin:window|get_all_windows')).ok.sort(), ['main', 'setting']);
  });

  it('prepares the existing overlay again and never builds a second one', async () => {
    const replies = await Promise.all([call('reopen_main_window'), call('reopen_main_window')]);
    assert.deepEqual(replies, [{ ok: null }, { ok: null }]);
    assert.deepEqual((await call('plugin:window|get_all_windows')).ok.sort(), ['main', 'setting']);
    const id = await findWindow({ display, role: 'main' });
    const geo = await display.geometry(id);
    assert.deepEqual({ x: geo.x, y: geo.y, width: geo.width, height: geo.height }, { x: 0, y: 0, ...SCREEN });
  });

  const contexts = {};
  const switchTo = async (label) => {
    if (!contexts.main) {
      contexts.main = await driver.request('GET', `/session/${driver.sessionId}/window`);
      const handles = await driver.request('GET', `/session/${driver.sessionId}/window/handles`);
      contexts.setting = handles.find((h) => h !== contexts.main);
      assert.ok(contexts.setting, `a second browsing context for "setting" among ${handles}`);
    }
    await driver.request('POST', `/session/${driver.sessionId}/window`, { handle: contexts[label] });
  };

  it('shares one store between the windows, so no save drops or brings back another window\'s keys', async () => {
    const file = join(folders.appConfig, 'settings.json');
    const store = async (label, steps) => {
      await switchTo(label);
      const rid = (await call('plugin:store|load', { path: file })).ok;
      for (const [cmd, args] of steps) assert.ok('ok' in (await call(`plugin:store|${cmd}`, { rid, ...args })), cmd);
      assert.deepEqual(await call('plugin:store|save', { rid }), { ok: null });
    };
    await store('main', [['set', { key: 'fromMain', value: 1 }], ['set', { key: 'removed', value: true }]]);
    await store('setting', [['set', { key: 'fromSetting', value: 2 }]]);
    await store('main', [['delete', { key: 'removed' }]]);
    await store('setting', [['set', { key: 'fromSetting', value: 3 }]]);
    const saved = JSON.parse(readFileSync(file, 'utf8'));
    assert.equal(saved.fromMain, 1);
    assert.equal(saved.fromSetting, 3);
    assert.ok(!('removed' in saved), 'a deleted key came back');
    assert.ok(saved.app, 'the settings themselves are kept');
  });

  it('rebuilds a closed overlay covering its monitor', async () => {
    // Drive the settings page now, since "main" goes away.
    await switchTo('setting');
    assert.match(await driver.currentUrl(), /^critterpal:\/\/localhost\/setting/);
    assert.deepEqual(await call('plugin:window|close', { label: 'main' }), { ok: null });
    await waitFor(async () => (await call('plugin:window|get_all_windows')).ok.length === 1, { what: 'main to close' });
    const replies = await Promise.all([call('reopen_main_window'), call('reopen_main_window')]);
    assert.deepEqual(replies, [{ ok: null }, { ok: null }]);
    assert.deepEqual((await call('plugin:window|get_all_windows')).ok.sort(), ['main', 'setting']);
    const id = await findWindow({ display, role: 'main' });
    await waitFor(async () => (await display.geometry(id)).width === SCREEN.width, { what: 'the overlay to cover the monitor' });
  });
});
