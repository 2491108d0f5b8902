// The overlay page with the development service's sample sprite, as the real-window tests reach it under WebDriver:
// its load state, the sprite's box, its pixels on screen, and a session signed in with "pip" on screen.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { colorClose, waitFor } from './harness.mjs';

export const PAGE_ORIGIN = 'critterpal://localhost';
// The sample sprite "pip": its body colour.
export const PIP_BODY = { r: 244, g: 162, b: 97 };

// Runs `body` in the overlay page with `pages`, `e` (the engine) and `o` (the overlay's model); resolves with its value.
export function inOverlay(driver, body, args = []) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const pages = window.__critterpalPages, e = pages && pages.engine, o = window.__critterpalOverlay;
    Promise.resolve().then(async () => { ${body} }).then((value) => done({ value }),
      (err) => done({ error: String(err), stack: err && err.stack }));`,
  args).then((r) => {
    if (r && 'error' in r) throw new Error(`${r.error}\n${r.stack ?? ''}`);
    return r?.value;
  });
}

export const loadState = (driver) => driver.executeScript(
  'const el = document.querySelector("[data-load-state]"); return el ? el.dataset.loadState : null;');

export const spriteRect = (driver) => driver.executeScript(`
  const o = window.__critterpalOverlay, r = o && o.mainRenderer();
  return r ? r.getScreenRect() : null;`);

export async function reloadOverlay(driver) {
  await driver.navigate(`${PAGE_ORIGIN}/`);
  await waitFor(() => driver.executeScript('return !!window.__critterpalOverlay && !!window.__critterpalPages;'),
    { what: 'the overlay page with its test handles' });
}

// Pixels of the sprite's colour inside its box (the clip is drawn, with alpha, over what is below).
export async function countBodyPixels(display, rect) {
  const box = { x: Math.max(0, Math.round(rect.x)), y: Math.max(0, Math.round(rect.y)),
    width: Math.round(rect.width), height: Math.round(rect.height) };
  const px = await display.pixelsIn(box);
  let body = 0;
  for (let y = 0; y < box.height; y += 2) for (let x = 0; x < box.width; x += 2) {
    if (colorClose(px.at(x, y), PIP_BODY, 24)) body += 1;
  }
  return body;
}

// Settings for a sprite that stands still unless told; then signed in with "pip" chosen and ready on screen.
export function writeStillSettings(folders, app = {}) {
  mkdirSync(folders.appConfig, { recursive: true });
  writeFileSync(join(folders.appConfig, 'settings.json'), JSON.stringify({ app: { allowRoaming: false, ...app } }, null, 2));
}

export async function showPip(driver, svc, { timeoutMs = 60000 } = {}) {
  await reloadOverlay(driver);
  const { email, password } = svc.credentials;
  await inOverlay(driver, 'await e.signInWithPassword(arguments[0], arguments[1]); await e.setSelectedSpriteId("pip");',
    [email, password]);
  await reloadOverlay(driver);
  await waitFor(async () => (await loadState(driver)) === 'ready', { timeoutMs, what: 'the sprite ready' });
}
