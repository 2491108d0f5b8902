// The overlay page in the real program: the sample sprite from the development service on the desktop, clicks
// on it reaching the page and clicks beside it reaching the window below, a reload that leaves clicks passing,
// the sprite from the cache with the service stopped, and the activation pill of a fresh home.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  startDisplay, startKeyring, startFixture, webdriver, makeFolders, tempRoot, waitFor, findWindow, colorClose, xdotool,
} from './harness.mjs';
import { countBodyPixels, inOverlay as inPage, loadState, reloadOverlay, spriteRect } from './sprite-page.mjs';
import { startDevService } from '../../devservice/launch.mjs';

const DESKTOP = '#20c040';
const DESKTOP_RGB = { r: 0x20, g: 0xc0, b: 0x40 };

// Moves the pointer to x,y and waits until the overlay's pointer loop has set its window to take presses there
// (`takes`) or let them through.
async function pointTo(display, x, y, takes) {
  const id = await findWindow({ display, role: 'main' });
  await display.moveMouse(x, y);
  await waitFor(async () => (await display.takesPointer(id, x, y)) === takes,
    { what: `the overlay to ${takes ? 'take' : 'pass'} presses at ${x},${y}` });
}

describe('the overlay with the sample sprite', () => {
  let display, keyring, svc, driver, below;
  const folders = makeFolders();

  before(async () => {
    display = await startDisplay({ width: 1280, height: 800 });
    // A window under the overlay covering the screen: what the desktop shows, and what clicks that pass reach.
    below = await startFixture({ display, geometry: { x: 0, y: 0, width: 1280, height: 800 }, color: DESKTOP });
    keyring = await startKeyring(display);
    svc = await startDevService({ port: 3300, runDir: tempRoot('critterpal-devservice-') });
    mkdirSync(folders.appConfig, { recursive: true });
    // The sprite stands still unless told: no roaming.
    writeFileSync(join(folders.appConfig, 'settings.json'), JSON.stringify({ app: { allowRoaming: false } }, null, 2));
    driver = await webdriver({ display, folders });
    await reloadOverlay(driver);
    const { email, password } = svc.credentials;
    await inPage(driver, 'await e.signInWithPassword(arguments[0], arguments[1]); await e.setSelectedSpriteId("pip");',
      [email, password]);
    await reloadOverlay(driver);
  });
  after(async () => {
    await driver?.stop();
    await svc?.stop();
    await display?.stop();
  });

  it('shows the sprite in its box over the desktop; a click on it reaches the page, one beside it the window below', async () => {
    await waitFor(async () => (await loadState(driver)) === 'ready', { what: 'the sprite ready' });
    const rect = await waitFor(() => spriteRect(driver), { what: 'the sprite box' });
    assert.ok(rect.width > 40 && rect.height > 40, JSON.stringify(rect));
    await waitFor(async () => (await countBodyPixels(display, rect)) > 50, { what: 'sprite pixels on screen' });
    for (const [x, y] of [[rect.x - 30, rect.y + rect.height / 2], [rect.x + rect.width + 30, rect.y + 10], [20, 20]]) {
      assert.ok(colorClose(await display.pixelAt(Math.round(x), Math.round(y)), DESKTOP_RGB, 6), `desktop at ${x},${y}`);
    }

    await driver.executeScript('window.__presses = 0; document.addEventListener("mousedown", () => { window.__presses += 1; });');
    const cx = Math.round(rect.centerX), cy = Math.round(rect.y + rect.height * 0.6);
    await pointTo(display, cx, cy, true);
    await display.click(cx, cy);
    await waitFor(() => driver.executeScript('return window.__presses;'), { what: 'the press on the page' });
    assert.equal(below.presses().length, 0, 'the click on the sprite stays with the overlay');

    const bx = Math.round(rect.x + rect.width + 50);
    await pointTo(display, bx, cy, false);
    await display.click(bx, cy);
    const presses = await below.waitForPresses(1);
    assert.deepEqual(presses.at(-1), { button: 1, x: bx, y: cy });
    await display.moveMouse(20, 20);
  });

  it('a right click on the sprite opens our own menu, not the web view\'s: a click away from both still reaches the window below', async () => {
    const rect = await spriteRect(driver);
    const cx = Math.round(rect.centerX), cy = Math.round(rect.y + rect.height * 0.6);
    await pointTo(display, cx, cy, true);
    await display.click(cx, cy, 3);
    const menu = await waitFor(async () => (await driver.executeScript(
      'return window.__critterpalOverlay.seams.panelBoxes().contextMenu;')), { what: 'the page\'s own context menu' });
    const before = below.presses().length;
    // Left of the sprite: the menu opens at the press and reaches right and down from there.
    const bx = Math.round(Math.min(rect.x, menu.left) - 60);
    await pointTo(display, bx, cy, false);
    await display.click(bx, cy);
    assert.deepEqual((await below.waitForPresses(before + 1)).at(-1), { button: 1, x: bx, y: cy });
    await driver.executeScript('window.__critterpalOverlay.seams.closeContextMenu();');
    await display.moveMouse(20, 20);
  });

  it('moves over time: sent for a stroll, it is drawn somewhere else', async () => {
    const before = await spriteRect(driver);
    const target = (await driver.executeScript('return window.__critterpalOverlay.mainRenderer().worldX;')) - 300;
    // A stroll starts only from rest: asked again while a reaction to the clicks before still plays.
    const after = await waitFor(async () => {
      await driver.executeScript('window.__critterpalOverlay.behaviorController().strollTo(arguments[0]);', [target]);
      const r = await spriteRect(driver);
      return r && before.centerX - r.centerX > 150 ? r : null;
    }, { what: 'the sprite to walk left' });
    await waitFor(async () => (await countBodyPixels(display, after)) > 50, { what: 'sprite pixels at the new place' });
  });

  it('a reload with the pointer off the sprite passes clicks through, even after the page kept the mouse', async () => {
    await display.moveMouse(30, 30);
    await driver.callHost('set_click_through', { ignore: false });
    const pressesBefore = below.presses().length;
    await reloadOverlay(driver);
    await waitFor(async () => (await loadState(driver)) === 'ready', { what: 'the sprite ready again' });
    await display.click(30, 30);
    await below.waitForPresses(pressesBefore + 1);
  });

  it('hidden for 15 minutes it holds no clip and asks for no frame; shown again the sprite is back within a clip start', async () => {
    await waitFor(async () => (await loadState(driver)) === 'ready', { timeoutMs: 30000, what: 'the sprite ready' });
    const rect = await spriteRect(driver);
    await waitFor(async () => (await countBodyPixels(display, rect)) > 50, { timeoutMs: 20000, what: 'sprite pixels before hiding' });
    await driver.executeScript(`window.__frameAsks = 0;
      const raf = window.requestAnimationFrame.bind(window);
      window.requestAnimationFrame = (cb) => { window.__frameAsks += 1; return raf(cb); };
      window.__critterpalOverlay.hideFor15Min();`);
    const media = () => driver.executeScript(`const r = window.__critterpalOverlay.mainRenderer();
      return { hidden: document.visibilityState === 'hidden', sources: [...document.querySelectorAll('video')].filter((v) => v.getAttribute('src')).length,
        drawing: !!r.glSource, frames: r.presentedFrames(), asks: window.__frameAsks, shown: r.isPlayShown(),
        at: performance.now() };`);
    const hidden = await waitFor(async () => {
      const m = await media();
      return m.hidden && m.sources === 0 && !m.drawing && m;
    }, { timeoutMs: 20000, what: 'the hidden page to let go of every clip' });
    // Watched until the page's own clock has gone 3 s on: every look finds nothing playing and no frame asked for.
    let later = hidden;
    await waitFor(async () => {
      later = await media();
      const same = [later.sources, later.drawing, later.frames, later.asks].join() === [0, false, hidden.frames, hidden.asks].join();
      if (!same) throw Object.assign(new Error(`while hidden nothing plays or asks for frames: ${JSON.stringify({ hidden, later })}`), { giveUp: true });
      return later.at - hidden.at >= 3000;
    }, { what: 'the page clock 3 s past the hide' });
    // The tray's "show": the host shows the window, then tells the page.
    assert.deepEqual(await driver.callHost('plugin:window|show'), { ok: null });
    await driver.executeScript('window.__critterpalOverlay.trayCommand("show");');
    await waitFor(async () => (await media()).shown && (await countBodyPixels(display, rect)) > 50,
      { timeoutMs: 30000, what: 'the sprite drawn again after the show' });
    const shown = await media();
    assert.ok(shown.frames > later.frames, `frames shown again: ${JSON.stringify(shown)}`);
  });

  // The stored manifest comes back with its actions in byte order; the cache folder is named from that order too.
  it('with the service stopped the cached sprite still appears', async () => {
    await svc.stop();
    svc = null;
    await reloadOverlay(driver);
    await waitFor(async () => (await loadState(driver)) === 'ready', { what: 'the cached sprite ready' })
      .catch(async (error) => {
        error.message += ` (state ${JSON.stringify(await driver.executeScript('const o = window.__critterpalOverlay; return o && o.snapshot();'))})`;
        error.message += ` probe: ${JSON.stringify(await inPage(driver, `const m = o.activeManifest(), ns = e.spriteCacheNamespace(m), out = [];
          for (const step of [() => e.cacheAsset(m.actions.idle.alphaMp4, ns + "_idle_smp4", "mp4"), () => e.cacheAsset(m.actions.idle.poster, ns + "_idle_poster", "png")]) {
            try { const u = await step(); out.push(u); out.push(await e.assetBlobUrl(u)); } catch (x) { out.push("fail " + String(x)); } }
          return out;`))}`;
        error.message += ` log: ${readFileSync(join(folders.appConfig, 'CritterPal.log'), 'utf8').slice(-3000)}`;
        throw error;
      });
    const rect = await spriteRect(driver);
    await waitFor(async () => (await countBodyPixels(display, rect)) > 50, { what: 'cached sprite pixels' });
  });
});

describe('the overlay of a fresh home', () => {
  let display, driver, below;

  before(async () => {
    display = await startDisplay({ width: 1280, height: 800 });
    below = await startFixture({ display, geometry: { x: 0, y: 0, width: 1280, height: 800 }, color: DESKTOP });
    driver = await webdriver({ display, folders: makeFolders() });
    await reloadOverlay(driver);
  });
  after(async () => {
    await driver?.stop();
    await display?.stop();
  });

  it('shows the pill at the bottom right; a click on it opens the settings window, one elsewhere passes', async () => {
    await waitFor(async () => (await loadState(driver)) === 'needs-activation', { what: 'the pill' });
    const box = await driver.executeScript(
      'const r = document.querySelector("[data-overlay=activation-pill]").getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };');
    assert.equal(Math.round(1280 - box.right), 30);
    assert.equal(Math.round(800 - box.bottom), 96);

    await display.click(200, 200);
    await below.waitForPresses(1);

    const x = Math.round((box.left + box.right) / 2), y = Math.round((box.top + box.bottom) / 2);
    await pointTo(display, x, y, true);
    await display.click(x, y);
    await findWindow({ display, role: 'setting' });
    assert.equal(below.presses().length, 1, 'the click on the pill stayed with the overlay');
  });

  it('takes presses over its own box only, lights while the pointer is on it, and takes them where it was dragged', async () => {
    const pillBox = () => driver.executeScript(`const el = document.querySelector("[data-overlay=activation-pill]");
      const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, background: el.style.background };`);
    const id = await findWindow({ display, role: 'main' });
    const box = await pillBox();
    const x = Math.round((box.left + box.right) / 2), y = Math.round((box.top + box.bottom) / 2);
    for (const [px, py, takes] of [[x, y, true], [Math.round(box.left) - 3, y, false], [x, Math.round(box.top) - 3, false], [200, 200, false]])
      assert.equal(await display.takesPointer(id, px, py), takes, `presses at ${px},${py}`);
    await display.moveMouse(x, y);
    await waitFor(async () => (await pillBox()).background === 'rgb(255, 217, 122)', { what: 'the pill lit under the pointer' });
    await display.moveMouse(200, 200);
    await waitFor(async () => (await pillBox()).background === 'rgb(244, 190, 67)', { what: 'the pill unlit once the pointer left' });
    // Dragged 300 px left and 200 px up: the window takes presses at its new place and lets them through at the old.
    await display.moveMouse(x, y);
    await xdotool(display, ['mousedown', '1']);
    try {
      for (const step of [1, 2, 3, 4]) await display.moveMouse(x - 75 * step, y - 50 * step);
    } finally {
      await xdotool(display, ['mouseup', '1']);
    }
    const moved = await waitFor(async () => {
      const b = await pillBox();
      return Math.round(b.left) === Math.round(box.left) - 300 ? b : null;
    }, { what: 'the pill at the place it was dragged to' });
    const mx = Math.round((moved.left + moved.right) / 2), my = Math.round((moved.top + moved.bottom) / 2);
    await waitFor(async () => (await display.takesPointer(id, mx, my)) && !(await display.takesPointer(id, x, y)),
      { what: 'presses taken at the pill\'s new place and let through at its old one' });
  });
});

// The sprite's box in root-window pixels: the overlay's origin plus the page's CSS box times the scale.
async function screenBox(display, driver, scale) {
  const id = await findWindow({ display, role: 'main' });
  const win = await display.geometry(id);
  const r = await spriteRect(driver);
  return { x: win.x + r.x * scale, y: win.y + r.y * scale, width: r.width * scale, height: r.height * scale, win };
}

describe('the overlay reloaded while hidden for 15 minutes', () => {
  let display, driver;

  before(async () => {
    display = await startDisplay({ width: 1280, height: 800 });
    driver = await webdriver({ display, folders: makeFolders() });
    await reloadOverlay(driver);
  });
  after(async () => {
    await driver?.stop();
    await display?.stop();
  });

  it('shows its window again, since the timer that would have shown it is gone', async () => {
    const id = await findWindow({ display, role: 'main' });
    await driver.executeScript('window.__critterpalOverlay.hideFor15Min();');
    await waitFor(async () => (await display.geometry(id)).mapState !== 'IsViewable', { what: 'the overlay unmapped' });
    await reloadOverlay(driver);
    await waitFor(async () => (await display.geometry(id)).mapState === 'IsViewable', { what: 'the overlay mapped again' });
  });
});

for (const setup of [
  { name: 'with GDK_SCALE=2', scale: 2, env: { GDK_SCALE: '2' }, app: {} },
  { name: 'on the second of two monitors', scale: 1, env: {}, app: { monitorIndex: 1 },
    monitors: [{ name: 'left', x: 0, y: 0, width: 800, height: 800 }, { name: 'right', x: 800, y: 0, width: 800, height: 800 }] },
]) {
  describe(`the overlay ${setup.name}`, () => {
    let display, keyring, svc, driver, below;
    const folders = makeFolders();

    before(async () => {
      display = await startDisplay({ width: 1600, height: 800 });
      if (setup.monitors) await display.setMonitors(setup.monitors);
      below = await startFixture({ display, geometry: { x: 0, y: 0, width: 1600, height: 800 }, color: DESKTOP });
      keyring = await startKeyring(display);
      svc = await startDevService({ port: 3300, runDir: tempRoot('critterpal-devservice-') });
      mkdirSync(folders.appConfig, { recursive: true });
      writeFileSync(join(folders.appConfig, 'settings.json'),
        JSON.stringify({ app: { allowRoaming: false, ...setup.app } }, null, 2));
      driver = await webdriver({ display, folders, env: setup.env });
      await reloadOverlay(driver);
      const { email, password } = svc.credentials;
      await inPage(driver, 'await e.signInWithPassword(arguments[0], arguments[1]); await e.setSelectedSpriteId("pip");',
        [email, password]);
      await reloadOverlay(driver);
      await waitFor(async () => (await loadState(driver)) === 'ready', { what: 'the sprite ready' });
    });
    after(async () => {
      await driver?.stop();
      await svc?.stop();
      await display?.stop();
    });

    it('draws the sprite where the page puts it; a click on it reaches the page, one beside it the window below', async () => {
      const box = await screenBox(display, driver, setup.scale);
      if (setup.monitors) assert.equal(box.win.x, 800, 'the overlay covers the second monitor');
      await waitFor(async () => (await countBodyPixels(display, box)) > 50, { what: 'sprite pixels' });
      await driver.executeScript('window.__presses = 0; document.addEventListener("mousedown", () => { window.__presses += 1; });');
      const cx = Math.round(box.x + box.width / 2), cy = Math.round(box.y + box.height * 0.6);
      await pointTo(display, cx, cy, true);
      await display.click(cx, cy);
      await waitFor(() => driver.executeScript('return window.__presses;'), { what: 'the press on the page' });
      const bx = Math.round(box.x + box.width + 50);
      await pointTo(display, bx, cy, false);
      await display.click(bx, cy);
      assert.deepEqual((await below.waitForPresses(1)).at(-1), { button: 1, x: bx, y: cy });
    });
  });
}
