// The first click of a run in the real program: the sprite's page keeps drawing frames while it shows its reaction,
// bubble and status panel. What a click first shows is drawn once while the page is idle after the sprite is ready,
// so the click itself finds the web view's painting set up.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { availableParallelism, loadavg } from 'node:os';
import { startDisplay, startKeyring, webdriver, makeFolders, tempRoot, waitFor, xdotool } from './harness.mjs';
import { showPip, spriteRect, writeStillSettings } from './sprite-page.mjs';
import { startDevService } from '../../devservice/launch.mjs';

// The longest stretch without an animation frame allowed: a quiet machine, and one whose load says it is busy.
const QUIET_GAP_MS = 500;
const BUSY_GAP_MS = 2000;
const WATCH_AFTER_CLICK_MS = 6000;

const machineBusy = () => loadavg()[0] > availableParallelism() / 2;

describe('the first click of a run', () => {
  let display, svc, driver;

  before(async () => {
    display = await startDisplay({ width: 1280, height: 800 });
    await startKeyring(display);
    svc = await startDevService({ port: 3300, runDir: tempRoot('critterpal-devservice-') });
    const folders = makeFolders();
    writeStillSettings(folders);
    driver = await webdriver({ display, folders });
    await showPip(driver, svc);
  });
  after(async () => {
    await driver?.stop();
    await svc?.stop();
    await display?.stop();
  });

  it('keeps the page\'s animation frames flowing while it shows the reaction, the bubble and the status panel', async (t) => {
    // Once idle after the sprite is ready, the page has drawn what a click shows.
    await waitFor(() => driver.executeScript('return window.__critterpalPages.companion().rehearsal.get();').then((s) => s === 'done'),
      { timeoutMs: 120000, what: 'the page to have drawn its followers once' });
    await driver.executeScript(`
      window.__gaps = []; window.__downAt = null;
      let last = performance.now();
      const tick = () => { const now = performance.now(); window.__gaps.push([last, now - last]); last = now; requestAnimationFrame(tick); };
      requestAnimationFrame(tick);
      window.addEventListener('mousedown', () => { window.__downAt ??= performance.now(); }, true);`);
    const rect = await spriteRect(driver);
    const at = { x: Math.round(rect.centerX), y: Math.round(rect.y + rect.height * 0.6) };
    await xdotool(display, ['mousemove', String(at.x), String(at.y)]);
    await waitFor(() => driver.executeScript('return window.__critterpalOverlay.clickThrough.lastConfirmed === false;'),
      { timeoutMs: 60000, what: 'the page to take the mouse over the sprite' });
    await xdotool(display, ['click', '1']);
    const downAt = await waitFor(() => driver.executeScript('return window.__downAt;'), { timeoutMs: 60000, what: 'the press on the page' });
    await waitFor(() => driver.executeScript('return window.__critterpalPages.companion().panel.visible.get();'),
      { timeoutMs: 60000, what: 'the status panel after the click' });
    const seen = await waitFor(async () => {
      const s = await driver.executeScript(`const g = window.__gaps, end = g.length ? g[g.length - 1] : null;
        return { end: end ? end[0] + end[1] : 0, gaps: g.filter(([from, length]) => from + length > arguments[0]) };`, [downAt]);
      return s.end > downAt + WATCH_AFTER_CLICK_MS ? s : null;
    }, { timeoutMs: 120000, intervalMs: 500, what: `${WATCH_AFTER_CLICK_MS} ms of frames after the click` });
    const longest = seen.gaps.reduce((m, [, length]) => Math.max(m, length), 0);
    const bound = machineBusy() ? BUSY_GAP_MS : QUIET_GAP_MS;
    t.diagnostic(`longest stretch ${Math.round(longest)} ms; the five longest: ${seen.gaps.map(([from, length]) => [Math.round(from - downAt), Math.round(length)]).sort((a, b) => b[1] - a[1]).slice(0, 5).map(([at, length]) => `${length} ms at +${at}`).join(', ')}`);
    assert.ok(longest <= bound, `the longest stretch without a frame after the click: ${Math.round(longest)} ms (allowed ${bound} ms, `
      + `load ${loadavg()[0].toFixed(1)} on ${availableParallelism()} processors)`);
  });
});
