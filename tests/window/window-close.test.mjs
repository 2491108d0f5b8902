// Closing a window while its own page's command runs: the settings window's close button, three times over.
// Short on purpose: scripts/test also runs it on the sanitizer build, where a use of a freed window ends the run.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { startDisplay, startProcess, webdriver, makeFolders, waitFor, findWindow, giveUp, outputTail } from './harness.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const TRAY_HOST = fileURLToPath(new URL('../tools/tray_host.py', import.meta.url));

describe('the settings window closed from its own close button', () => {
  let display;
  let driver;

  before(async () => {
    display = await startDisplay({});
    // A tray host, as on a desktop: without one the tray library falls back to an icon of its own whose set-up
    // reads past the end of the icon theme's folder list, which the sanitizer build's heap turns into a crash.
    const tray = startProcess('/usr/bin/python3', [TRAY_HOST], { env: display.env, stdio: ['pipe', 'pipe', 'pipe'], name: 'tray host' });
    await waitFor(() => {
      if (tray.exited) throw giveUp(`tray host exited: ${tray.stderr}`);
      return tray.stdout.includes('"ready"');
    }, { what: 'the tray host on the session bus' });
    driver = await webdriver({ display, folders: makeFolders() });
    await driver.navigate('critterpal://localhost/');
  });
  after(async () => {
    await driver?.stop();
    await display?.stop();
  });

  const session = () => `/session/${driver.sessionId}`;
  const handles = () => driver.request('GET', `${session()}/window/handles`);
  const use = (handle) => driver.request('POST', `${session()}/window`, { handle });
  const windows = async () => (await driver.callHost('plugin:window|get_all_windows')).ok?.sort();

  it('opens and closes it three times, and the program goes on answering', async () => {
    // A program ended by the sanitizer leaves its report on the driver's standard error.
    await closeThreeTimes().catch((error) => {
      error.message += `\n${outputTail(driver.driver, 8000)}`;
      throw error;
    });
  });

  async function closeThreeTimes() {
    const main = await driver.request('GET', `${session()}/window`);
    for (let round = 1; round <= 3; round++) {
      await use(main);
      assert.deepEqual(await driver.callHost('open_settings_window'), { ok: null }, `round ${round}: open`);
      await findWindow({ display, role: 'setting', timeoutMs: 60000 });
      const setting = await waitFor(async () => (await handles()).find((h) => h !== main),
        { what: `round ${round}: the settings window's browsing context`, timeoutMs: 60000 });
      await use(setting);
      const button = await waitFor(async () => {
        const found = await driver.request('POST', `${session()}/element`, { using: 'css selector', value: '.cp-close' })
          .catch(() => null);
        return found?.[ELEMENT];
      }, { what: `round ${round}: the close button`, timeoutMs: 60000 });
      await driver.request('POST', `${session()}/element/${button}/click`, {}).catch((error) => {
        // The click closes the window it was made in, which can cut off the click's own answer.
        if (!/no such window/.test(error.message)) throw error;
      });
      await waitFor(async () => (await handles()).length === 1,
        { what: `round ${round}: the settings window's context to go`, timeoutMs: 60000 });
      await use(main);
      await waitFor(async () => JSON.stringify(await windows()) === '["main"]',
        { what: `round ${round}: only "main" left`, timeoutMs: 60000 });
    }
    assert.deepEqual(await driver.callHost('plugin:app|version'), { ok: '0.3.4' });
  }
});
