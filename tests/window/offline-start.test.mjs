// An offline start after a normal sign-in: the user chose no sprite, so the desktop showed the service's active
// sprite; started again with the service stopped, the program shows that sprite from what it stored, writes
// nothing new and leaves the choice of a sprite to the user. My Sprites marks the sprite on the desktop.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, startKeyring, webdriver, makeFolders, tempRoot, waitFor } from './harness.mjs';
import { countBodyPixels, inOverlay, loadState, reloadOverlay, spriteRect, writeStillSettings } from './sprite-page.mjs';
import { startDevService } from '../../devservice/launch.mjs';

const TOKEN_ACCOUNT = ['account', 'access-token'];

describe('an offline start with a stored token and no chosen sprite', () => {
  let display, keyring, svc, driver;
  const folders = makeFolders();
  const authFile = join(folders.appConfig, 'auth.json');
  const logFile = join(folders.appConfig, 'CritterPal.log');
  const logText = () => (existsSync(logFile) ? readFileSync(logFile, 'utf8') : '');

  // My Sprites in the driven window: the text of the card marked as the one on the desktop.
  const markedCard = async () => {
    await driver.navigate('critterpal://localhost/setting?tab=0');
    return waitFor(() => driver.executeScript(`
      const card = document.querySelector('.sprite-card.is-active');
      return card ? card.textContent : null;`), { what: 'a marked card in My Sprites' });
  };

  before(async () => {
    display = await startDisplay({ width: 1280, height: 800 });
    keyring = await startKeyring(display);
    svc = await startDevService({ port: 3300, runDir: tempRoot('critterpal-devservice-') });
    writeStillSettings(folders);
  });
  after(async () => {
    await driver?.stop();
    await svc?.stop();
    await display?.stop();
  });

  it('shows the service\'s active sprite from the stored copy, writing nothing, and My Sprites marks it', async () => {
    driver = await webdriver({ display, folders });
    await reloadOverlay(driver);
    const { email, password } = svc.credentials;
    await inOverlay(driver, 'await e.signInWithPassword(arguments[0], arguments[1]);', [email, password]);
    await reloadOverlay(driver);
    await waitFor(async () => (await loadState(driver)) === 'ready', { what: 'the active sprite ready online' });
    assert.equal(await inOverlay(driver, 'return e.getSelectedSpriteId();'), null, 'signing in chose no sprite');
    const rectOnline = await spriteRect(driver);
    await waitFor(async () => (await countBodyPixels(display, rectOnline)) > 50, { what: 'the active sprite on screen' });
    // The user looks at My Sprites once, which stores the list.
    assert.match(await markedCard(), /Pip/);
    await driver.stop();
    driver = null;
    const token = (await keyring.lookup(...TOKEN_ACCOUNT)).trim();

    await svc.stop();
    svc = null;
    const stored = readFileSync(authFile, 'utf8');
    driver = await webdriver({ display, folders });
    await reloadOverlay(driver);
    await waitFor(async () => (await loadState(driver)) === 'ready', { what: 'the stored sprite ready offline' })
      .catch(async (error) => {
        error.message += ` (state ${JSON.stringify(await driver.executeScript('const o = window.__critterpalOverlay; return o && o.snapshot();'))})`;
        error.message += ` log: ${logText().slice(-3000)}`;
        throw error;
      });
    const rect = await spriteRect(driver);
    await waitFor(async () => (await countBodyPixels(display, rect)) > 50, { what: 'the stored sprite on screen' });
    assert.equal(await inOverlay(driver, 'return e.getSelectedSpriteId();'), null, 'the choice stays the user\'s');
    assert.equal(readFileSync(authFile, 'utf8'), stored, 'the offline start wrote nothing to auth.json');
    const log = logText();
    assert.match(log, /offline start: the service did not answer; showing the stored copy of sprite pip/);
    assert.match(log, /sprite loaded: pip/);
    for (const secret of [token, password]) assert.ok(!log.includes(secret), 'the log holds no secret');

    assert.match(await markedCard(), /Pip/);
    assert.equal(readFileSync(authFile, 'utf8'), stored, 'nor did My Sprites offline');
  });
});
