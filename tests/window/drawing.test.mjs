// What the overlay window draws: only the boxes of what its page shows (the window's bounding shape), following a
// panel that opens and closes; with a compositor the sprite's soft shadow blends with the desktop, and once the
// compositor has gone the desktop stays the desktop's own picture outside those boxes, clicks there reach it, and the
// sprite is still drawn, opaque, and clickable.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, startKeyring, startFixture, webdriver, makeFolders, tempRoot, waitFor, findWindow, colorClose } from './harness.mjs';
import { countBodyPixels, showPip, spriteRect, writeStillSettings } from './sprite-page.mjs';
import { startDevService } from '../../devservice/launch.mjs';

const DESKTOP = '#20c040';
const DESKTOP_RGB = { r: 0x20, g: 0xc0, b: 0x40 };

const covers = (boxes, r) => boxes.some((b) => b.x <= r.left && b.y <= r.top && b.x + b.width >= r.right && b.y + b.height >= r.bottom);
const rectBox = (r) => ({ left: r.x, top: r.y, right: r.x + r.width, bottom: r.y + r.height });

// Pixels of the bottom part of the sprite's box (where its shadow lies) that are the desktop darkened by a translucent
// black (between a sixth and a third darker), and those that are (nearly) black.
async function shadowPixels(display, rect) {
  const box = { x: Math.max(0, Math.round(rect.x)), y: Math.round(rect.y + rect.height * 0.7), width: Math.round(rect.width),
    height: Math.round(rect.height * 0.3) };
  const px = await display.pixelsIn(box);
  let blended = 0, black = 0;
  for (let y = 0; y < box.height; y += 1) for (let x = 0; x < box.width; x += 1) {
    const p = px.at(x, y);
    const k = p.g / DESKTOP_RGB.g;
    if (k > 0.6 && k < 0.85 && colorClose(p, { r: DESKTOP_RGB.r * k, g: p.g, b: DESKTOP_RGB.b * k }, 8)) blended += 1;
    if (p.r + p.g + p.b < 30) black += 1;
  }
  return { blended, black };
}

describe('the overlay drawn over what its page shows', () => {
  let display, svc, driver, below, id;
  const folders = makeFolders();

  before(async () => {
    display = await startDisplay({ width: 1280, height: 800 });
    below = await startFixture({ display, geometry: { x: 0, y: 0, width: 1280, height: 800 }, color: DESKTOP });
    await startKeyring(display);
    svc = await startDevService({ port: 3300, runDir: tempRoot('critterpal-devservice-') });
    writeStillSettings(folders);
    driver = await webdriver({ display, folders });
    await showPip(driver, svc);
    id = await findWindow({ display, role: 'main' });
  });
  after(async () => {
    await driver?.stop();
    await svc?.stop();
    await display?.stop();
  });

  it('is shaped to the sprite\'s box, whose soft shadow blends with the desktop under the compositor', async () => {
    const rect = await waitFor(() => spriteRect(driver), { what: 'the sprite box' });
    const boxes = await waitFor(async () => {
      const shown = await display.shownBoxes(id);
      return covers(shown, rectBox(rect)) ? shown : null;
    }, { what: 'the window shaped round the sprite' });
    const area = boxes.reduce((sum, b) => sum + b.width * b.height, 0);
    assert.ok(area < rect.width * rect.height * 3, `only round the sprite: ${JSON.stringify(boxes)} for ${JSON.stringify(rect)}`);
    await waitFor(async () => (await countBodyPixels(display, rect)) > 50, { what: 'sprite pixels on screen' });
    const shadow = await waitFor(async () => {
      const s = await shadowPixels(display, rect);
      return s.blended > 20 ? s : null;
    }, { what: 'the translucent shadow blended with the desktop' });
    assert.ok(shadow.black < shadow.blended, JSON.stringify(shadow));
  });

  it('takes in a panel that opens and lets it go when it closes', async () => {
    await driver.executeScript('window.__critterpalOverlay.seams.showStatusPanel();');
    const panel = await waitFor(() => driver.executeScript('return window.__critterpalOverlay.seams.panelBoxes().statusPanel;'),
      { what: 'the status panel open' });
    await waitFor(async () => covers(await display.shownBoxes(id), panel), { what: 'the window shaped round the panel too' });
    await driver.executeScript('window.__critterpalOverlay.seams.hideStatusPanel();');
    const rect = await spriteRect(driver);
    await waitFor(async () => {
      const shown = await display.shownBoxes(id);
      return !covers(shown, panel) && covers(shown, rectBox(rect));
    }, { what: 'the panel\'s box left out again, the sprite\'s kept' });
  });

  it('without a compositor the desktop shows and takes clicks outside the sprite, which is drawn and clickable', async () => {
    await display.stopCompositor();
    const rect = await spriteRect(driver);
    // Outside the shape the screen is the desktop's own picture: no black layer over it.
    const outside = [[20, 20], [640, 120], [Math.round(rect.x - 40), Math.round(rect.y + rect.height / 2)],
      [Math.round(rect.x + rect.width + 40), Math.round(rect.y + rect.height - 5)], [1260, 780]];
    await waitFor(async () => {
      for (const [x, y] of outside) if (!colorClose(await display.pixelAt(x, y), DESKTOP_RGB, 6)) return false;
      return true;
    }, { what: 'the desktop outside the sprite with no compositor' });
    await waitFor(async () => (await countBodyPixels(display, rect)) > 50, { what: 'the sprite drawn without a compositor' });
    const shadow = await shadowPixels(display, rect);
    assert.ok(shadow.black > shadow.blended, `drawn opaque: ${JSON.stringify(shadow)}`);

    const [bx, by] = outside[2];
    const before = below.presses().length;
    await display.moveMouse(bx, by);
    await display.click(bx, by);
    assert.deepEqual((await below.waitForPresses(before + 1)).at(-1), { button: 1, x: bx, y: by });

    await driver.executeScript('window.__presses = 0; document.addEventListener("mousedown", () => { window.__presses += 1; });');
    const cx = Math.round(rect.centerX), cy = Math.round(rect.y + rect.height * 0.6);
    await display.moveMouse(cx, cy);
    await waitFor(() => display.takesPointer(id, cx, cy), { what: 'the overlay to take presses on the sprite' });
    await display.click(cx, cy);
    await waitFor(() => driver.executeScript('return window.__presses;'), { what: 'the press on the sprite reaching the page' });
    assert.equal(below.presses().length, before + 1, 'the click on the sprite stays with the overlay');
  });
});
