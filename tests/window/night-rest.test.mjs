// The second sample sprite as the main one, at night on the program's own clock: it rests with its sleep clip,
// and the tray's call to the cursor brings it under the pointer.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, startKeyring, webdriver, makeFolders, tempRoot, waitFor } from './harness.mjs';
import { inOverlay, loadState, reloadOverlay, spriteRect, writeStillSettings } from './sprite-page.mjs';
import { startDevService } from '../../devservice/launch.mjs';

// A fixed-offset zone in which it is 23:xx now (POSIX names count the offset the other way round).
function nightZone(now = new Date()) {
  const offset = ((23 - now.getUTCHours()) + 36) % 24 - 12;
  return `Etc/GMT${offset >= 0 ? '-' : '+'}${Math.abs(offset)}`;
}

describe('mochi as the main sprite at night', () => {
  let display, keyring, svc, driver;
  const folders = makeFolders();

  before(async () => {
    display = await startDisplay({ width: 1280, height: 800 });
    keyring = await startKeyring(display);
    svc = await startDevService({ port: 3300, runDir: tempRoot('critterpal-devservice-') });
    writeStillSettings(folders);
    driver = await webdriver({ display, folders, env: { TZ: nightZone() } });
    await reloadOverlay(driver);
    const { email, password } = svc.credentials;
    await inOverlay(driver, 'await e.signInWithPassword(arguments[0], arguments[1]); await e.setSelectedSpriteId("mochi");',
      [email, password]);
    await reloadOverlay(driver);
    await waitFor(async () => (await loadState(driver)) === 'ready', { what: 'mochi ready' });
  });
  after(async () => {
    await driver?.stop();
    await svc?.stop();
    await display?.stop();
  });

  const shown = () => inOverlay(driver, 'const r = o.mainRenderer(); return { hour: new Date().getHours(), current: r.current, sleep: r.hasClip("sleep") };');

  it('rests with "sleep", whose clip it plays, once the pointer is far enough not to be looked at', async () => {
    // A pointer within 300 px looks at the sprite: it then shows a gaze clip and puts off its rest.
    const rect = await spriteRect(driver);
    await display.moveMouse(rect.centerX > 640 ? 10 : 1270, 10);
    const first = await shown();
    assert.ok(first.hour >= 22 || first.hour < 6, `the program's clock says night: ${first.hour}`);
    assert.equal(first.sleep, true, 'the sleep clip is playable here');
    await waitFor(async () => (await shown()).current === 'sleep', { what: 'the sleep clip shown', describe: async () => JSON.stringify(await shown()) });
  });

  it('comes to the cursor when the tray calls it', async () => {
    const before = await spriteRect(driver);
    const x = before.centerX > 640 ? 200 : 1080;
    await display.moveMouse(x, 400);
    await inOverlay(driver, 'o.trayCommand("recall");');
    await waitFor(async () => Math.abs((await spriteRect(driver)).centerX - x) < 30,
      { timeoutMs: 35000, what: 'the sprite under the pointer', describe: async () => JSON.stringify(await spriteRect(driver)) });
  });
});
