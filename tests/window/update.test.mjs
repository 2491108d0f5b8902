// Updates in the real program against the development service: a signed release is found, downloaded with
// progress and installed over a copy of the program in a throw-away folder, and the program comes back on
// the new file; a second request during the download is refused.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, chmodSync, existsSync, readFileSync, readdirSync, readlinkSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { startDisplay, startKeyring, webdriver, makeFolders, tempRoot, waitFor, paths, inPage, launchProgram } from './harness.mjs';
import { startDevService } from '../../devservice/launch.mjs';

const PAGE_ORIGIN = 'critterpal://localhost';
const SERVICE_PORT = 3300;


// The settings window beside the overlay, on its Settings tab; WebDriver then talks to it.
async function openSettingsWindow(driver) {
  const session = `/session/${driver.sessionId}`;
  await driver.navigate(`${PAGE_ORIGIN}/`);
  const main = await driver.request('GET', `${session}/window`);
  await waitFor(() => driver.executeScript('return !!document.querySelector("[data-page=overlay]");'), { what: 'the overlay page' });
  await driver.callHost('open_settings_window');
  const setting = await waitFor(async () => (await driver.request('GET', `${session}/window/handles`)).find((h) => h !== main),
    { what: 'the settings window' });
  await driver.request('POST', `${session}/window`, { handle: setting });
  await driver.navigate(`${PAGE_ORIGIN}/setting?tab=1`);
  await waitFor(() => driver.executeScript('return !!window.__critterpalPages && !!document.querySelector("[data-row=update] button");'),
    { what: 'the update row of the Settings tab' });
  return {
    // The sign-in card may cover the window while signed out; the row's own button is clicked in the page.
    clickUpdate: () => driver.executeScript('document.querySelector("[data-row=update] button").click();'),
    rowText: () => driver.executeScript('return document.querySelector("[data-row=update]").textContent;'),
  };
}

async function openSettings(driver) {
  await driver.navigate(`${PAGE_ORIGIN}/setting`);
  await waitFor(() => driver.executeScript('return !!window.__critterpalPages && !!document.querySelector("[data-page]");'),
    { what: 'the settings page with its handles' });
}

// The processes whose program file is `file` (a replaced file reads as "<file> (deleted)").
function processesOn(file) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === file) found.push(Number(entry));
    } catch { /* gone or not ours */ }
  }
  return found;
}

// A copy of the program in a throw-away folder, and a newer "release" of it: the same program with bytes
// appended, which still runs and is told apart by its content.
function programCopies() {
  const dir = tempRoot('critterpal-update-app-');
  const installed = join(dir, 'critterpal');
  copyFileSync(paths.binary, installed);
  chmodSync(installed, 0o755);
  const release = Buffer.concat([readFileSync(paths.binary), Buffer.from(`\ncritterpal-test-release-${randomBytes(8).toString('hex')}\n`)]);
  return { dir, installed, release };
}

describe('updates of the real program', () => {
  let display, svc, keyring;
  before(async () => {
    display = await startDisplay({});
    keyring = await startKeyring(display);
    svc = await startDevService({ port: SERVICE_PORT, runDir: tempRoot('critterpal-devservice-') });
  });
  after(async () => {
    await svc?.stop();
    await keyring?.stop();
    await display?.stop();
  });

  it('from the settings window, an update installs over a copy of the program, which comes back on the new file; a second request during the download is refused', async () => {
    const { dir, installed, release } = programCopies();
    // Slow enough to act during the download.
    await svc.dev.publishRelease('0.3.10', release, { bytesPerSecond: 12 * 1024 * 1024 });
    const folders = makeFolders();
    const driver = await webdriver({ display, folders, binary: installed });
    try {
      const row = await openSettingsWindow(driver);
      const [pid] = await waitFor(() => { const p = processesOn(installed); return p.length ? p : null; }, { what: 'the program' });
      await row.clickUpdate();
      const downloading = await waitFor(async () => {
        const s = await inPage(driver, 'return pages.update.state();');
        if (s.status === 'error') throw Object.assign(new Error(`the update failed: ${s.message}`), { giveUp: true });
        if (process.env.CRITTERPAL_DEBUG_UPDATE) console.error(JSON.stringify(s), await row.rowText());
        return s.status === 'downloading' && s.downloaded > 0 ? s : null;
      }, { what: 'the download to run' });
      assert.equal(downloading.total, release.length);
      await waitFor(async () => /Downloading update: \d+\.\d \/ \d+\.\d MB/.test(await row.rowText()), { what: 'the row to show the progress' });
      const second = await driver.callHost('plugin:updater|download_and_install', { rid: 1, onEvent: 0 });
      assert.deepEqual(second, { err: 'update already in progress', code: 'update_in_progress' });
      // A click during the download starts nothing either.
      await row.clickUpdate();
      assert.equal((await svc.dev.release()).downloads, 1);

      // The program replaces its file and starts again on it, in place of the old process.
      await waitFor(() => {
        try { return readFileSync(installed).equals(release); } catch { return false; }
      }, { what: 'the installed file to be the release' });
      const back = await waitFor(() => {
        const p = processesOn(installed);
        return p.length === 1 && statSync(`/proc/${p[0]}/exe`).ino === statSync(installed).ino ? p[0] : null;
      }, {
        // The restart follows the page's restart step (the row tests below allow it 90 s on a busy machine); when it
        // does not come, what runs on the file and the log's tail say why.
        what: 'the program to run the new file',
        timeoutMs: 120000,
        describe: () => {
          const running = processesOn(installed).map((p) => { try { return `${p}: inode ${statSync(`/proc/${p}/exe`).ino}`; } catch { return `${p}: gone`; } });
          let tail = '';
          try { tail = readFileSync(join(folders.appConfig, 'CritterPal.log'), 'utf8').split('\n').slice(-15).join('\n'); } catch { tail = 'no log'; }
          return `processes on the file: ${running.join(', ') || 'none'}; installed inode ${statSync(installed).ino}; log tail:\n${tail}`;
        },
      });
      assert.equal(back, pid, 'the restart replaces the process image');
      assert.equal(statSync(installed).mode & 0o777, 0o755);
      assert.deepEqual(readdirSync(dir), ['critterpal'], 'no partial file is left');
      const log = await waitFor(() => {
        const text = readFileSync(join(folders.appConfig, 'CritterPal.log'), 'utf8');
        return (text.match(/app started/g) ?? []).length >= 2 ? text : null;
      }, { what: 'the new run to start' });
      assert.match(log, /Restart CritterPal from settings/);
    } finally {
      await driver.stop();
    }
  });

  for (const language of ['en', 'zh', 'ja']) {
    it(`${language}: the update row shows the download's percent and size as they come, then the signature check, then the restart`, async () => {
      const { installed, release } = programCopies();
      // Slow enough for several progress events.
      await svc.dev.publishRelease('0.3.20', release, { bytesPerSecond: 6 * 1024 * 1024 });
      const driver = await webdriver({ display, folders: makeFolders(), binary: installed });
      try {
        const row = await openSettingsWindow(driver);
        await inPage(driver, 'await pages.handleSettingChange(pages.DispatchType.ChangeAppLanguage, arguments[0]);', [language]);
        await waitFor(async () => (await inPage(driver, 'return pages.language();')) === language, { what: `the page in ${language}` });
        // Everything the row shows, in order, until the restart that the page holds back.
        await inPage(driver, `window.__held = pages.update.holdRestart(); window.__shown = [];
          // The row is looked up at each change: a new sign-in state mounts the tab, and with it the row, afresh.
          const note = () => { const rowEl = document.querySelector("[data-row=update]"); if (!rowEl) return;
            const s = rowEl.querySelector("[data-update-status]"), p = rowEl.querySelector("[data-update-percent]");
            const entry = { status: s && s.dataset.updateStatus, text: s && s.textContent, percent: p ? Number(p.dataset.updatePercent) : null };
            const last = window.__shown.at(-1);
            if (!last || last.text !== entry.text || last.percent !== entry.percent) window.__shown.push(entry); };
          new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });`);
        await row.clickUpdate();
        // The page keeps answering scripts while the progress comes: the slowest answer during the download.
        let slowest = 0;
        await waitFor(async () => {
          const asked = Date.now();
          const s = await inPage(driver, 'return pages.update.state();');
          slowest = Math.max(slowest, Date.now() - asked);
          if (s.status === 'error') throw Object.assign(new Error(`the update failed: ${s.message}`), { giveUp: true });
          return s.status === 'restarting';
        }, { what: 'the update to reach the restart', timeoutMs: 90000 });
        assert.ok(slowest < 10000, `the page answered a script only after ${slowest} ms during the download`);
        const shown = await driver.executeScript('return window.__shown;');
        const texts = await inPage(driver, `return { verifying: pages.t("settings.updateVerifying"), restarting: pages.t("settings.updateRestarting"),
          sizeOf: pages.t("settings.updateDownloadingWithTotal", { downloaded: "§1", total: "§2" }) };`);
        const escaped = texts.sizeOf.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
        const sizePattern = new RegExp(`^${escaped.replace('§1', '\\d+\\.\\d').replace('§2', '\\d+\\.\\d')}$`);
        const downloading = shown.filter((e) => e.status === 'downloading');
        assert.ok(downloading.length >= 3, `progress as it came: ${JSON.stringify(shown)}`);
        for (const e of downloading) assert.match(e.text, sizePattern);
        const percents = downloading.map((e) => e.percent);
        assert.ok(percents.every((p, i) => Number.isInteger(p) && (i === 0 || p >= percents[i - 1])), `rising percents ${percents}`);
        assert.ok(new Set(percents).size >= 3 && percents.at(-1) >= 90, `percents ${percents}`);
        const after = shown.slice(shown.indexOf(downloading.at(-1)) + 1).map((e) => e.text);
        assert.deepEqual(after, [texts.verifying, texts.restarting]);
        assert.deepEqual(await driver.executeScript('return window.__held;'), ['restart_app']);
        assert.ok(readFileSync(installed).equals(release), 'the verified release is in place');
      } finally {
        await driver.stop();
      }
    });
  }

  it('killed with -9 during the download, leaves the program as it was and no file behind', async () => {
    const { dir, installed, release } = programCopies();
    const before = readFileSync(installed);
    await svc.dev.publishRelease('0.3.12', release, { bytesPerSecond: 8 * 1024 * 1024 });
    const driver = await webdriver({ display, folders: makeFolders(), binary: installed });
    try {
      const row = await openSettingsWindow(driver);
      const [pid] = await waitFor(() => { const p = processesOn(installed); return p.length ? p : null; }, { what: 'the program' });
      await row.clickUpdate();
      await waitFor(async () => {
        const s = await inPage(driver, 'return pages.update.state();');
        return s.status === 'downloading' && s.downloaded > 1 << 20;
      }, { what: 'the download to run' });
      process.kill(pid, 'SIGKILL');
      await waitFor(() => processesOn(installed).length === 0, { what: 'the program to end' });
      assert.ok(readFileSync(installed).equals(before));
      assert.deepEqual(readdirSync(dir), ['critterpal']);
    } finally {
      await driver.stop().catch(() => {});
    }
  });

  it('never replaces the program when the signature does not hold or is for another version', async () => {
    const cases = [
      { options: { badSignature: 1 }, code: 'updateSignatureRefused', says: "the update's signature is not valid", downloads: 1 },
      // An older signed package offered as a newer release is refused before a byte is fetched.
      { options: { signedVersion: '0.3.9' }, code: 'updateSignatureVersion',
        says: "the update's signature is for version 0.3.9, not for 0.3.11", downloads: 0 },
      // An older package signed without a version is refused alike: nothing says which release it is.
      { options: { signedVersion: '' }, code: 'updateSignatureVersion',
        says: "the update's signature names no version, so it cannot show that the package is 0.3.11", downloads: 0 },
    ];
    for (const { options, code, says, downloads } of cases) {
      const { dir, installed, release } = programCopies();
      const before = readFileSync(installed);
      await svc.dev.publishRelease('0.3.11', release, options);
      const folders = makeFolders();
      const driver = await webdriver({ display, folders, binary: installed });
      try {
        await openSettings(driver);
        await inPage(driver, 'pages.update.start();');
        const state = await waitFor(async () => {
          const s = await inPage(driver, 'return pages.update.state();');
          return s.status === 'error' ? s : null;
        }, { what: `the update with ${JSON.stringify(options)} to fail` });
        assert.equal(state.message, code);
        assert.equal(await inPage(driver, `return pages.t("settings.${code}");`) !== `settings.${code}`, true, 'a translated text');
        assert.ok(readFileSync(join(folders.appConfig, 'CritterPal.log'), 'utf8').includes(`update refused: ${says}`));
        assert.equal((await svc.dev.release()).downloads, downloads);
        assert.ok(readFileSync(installed).equals(before));
        assert.deepEqual(readdirSync(dir), ['critterpal']);
      } finally {
        await driver.stop();
      }
    }
  });
});

describe('an update killed between naming its file and the rename', () => {
  let display;
  before(async () => { display = await startDisplay({}); });
  after(async () => { await display?.stop(); });

  it('leaves a file that goes at the next start: only the program\'s own, never through a link', async () => {
    const dir = tempRoot('critterpal-leftover-app-');
    const installed = join(dir, 'critterpal');
    copyFileSync(paths.binary, installed);
    chmodSync(installed, 0o755);
    const ended = spawnSync('true').pid;
    const leftover = join(dir, `.critterpal.update-${ended}-42`);
    writeFileSync(leftover, Buffer.alloc(64 << 20));
    writeFileSync(join(dir, 'outside.bin'), 'kept');
    symlinkSync(join(dir, 'outside.bin'), join(dir, `.critterpal.update-${ended}-43`));
    writeFileSync(join(dir, `.other.update-${ended}-44`), 'not ours');
    const app = launchProgram({ display, folders: makeFolders(), binary: installed });
    await waitFor(() => !existsSync(leftover), { what: 'the unfinished update file to go', timeoutMs: 60000 });
    app.signal('SIGTERM');
    assert.deepEqual(await app.waitExit(), { code: 0, signal: null });
    assert.deepEqual(readdirSync(dir).sort(), [`.critterpal.update-${ended}-43`, `.other.update-${ended}-44`, 'critterpal', 'outside.bin']);
    assert.equal(readFileSync(join(dir, 'outside.bin'), 'utf8'), 'kept');
  });
});
