// The overlay's menu on a desktop with a panel across the top: wherever the window manager keeps the overlay (xfwm4
// keeps it below xfce4-panel, openbox lets it cover tint2), the menu opened at any corner lies whole on the screen,
// below the panel, and is drawn there.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, startKeyring, webdriver, findWindow, waitFor, colorClose, inPage, makeFolders, tempRoot } from './harness.mjs';
import { startDevService } from '../../devservice/launch.mjs';
import { showPip, spriteRect, writeStillSettings } from './sprite-page.mjs';
import { placed, startOpenboxWithTint2, startXfwmWithXfcePanel } from './desktops.mjs';

const SCREEN = { width: 1366, height: 768 };
// The menu's background, rgba(20, 20, 26, 0.92), over the display's blue root.
const MENU_ON_ROOT = { r: 22, g: 27, b: 40 };

// Runs `body` with the overlay's companion as `c`.
const inCompanion = (driver, body, args = []) => inPage(driver, `const c = pages.companion(); ${body}`, args);

// The program under WebDriver, signed in to the development service with its sample sprite on screen (the overlay
// shows its menu and panels only with a sprite).
async function startWithSprite(display, env = {}) {
  const keyring = await startKeyring(display);
  const svc = await startDevService({ port: 3300, runDir: tempRoot('critterpal-devservice-') });
  const folders = makeFolders();
  writeStillSettings(folders);
  const driver = await webdriver({ display, folders, env });
  await showPip(driver, svc);
  return {
    driver,
    stop: async () => {
      await driver.stop();
      await svc.stop();
      await keyring.stop();
    },
  };
}

// Puts the pointer on the sprite's middle (`scale` device pixels a page pixel).
async function rest(display, driver, frame, scale) {
  const r = await spriteRect(driver);
  await display.moveMouse(Math.round(frame.x + (r.x + r.width / 2) * scale), Math.round(frame.y + (r.y + r.height / 2) * scale));
}

for (const [name, start] of [['xfwm4 with xfce4-panel', startXfwmWithXfcePanel], ['openbox with tint2', startOpenboxWithTint2]]) {
  describe(`the menu under ${name}`, () => {
    let display, desktop, program, driver;

    before(async () => {
      display = await startDisplay(SCREEN);
      desktop = await start(display);
      program = await startWithSprite(display);
      driver = program.driver;
    });
    after(async () => {
      await program?.stop();
      await display?.stop();
    });

    it('learns the part of the overlay the screen shows below the panel and keeps the menu whole inside it', async () => {
      const overlay = await findWindow({ display, role: 'main' });
      const screen = { x: 0, y: 0, ...SCREEN };
      const a = desktop.area;
      // What the host should report: the overlay's frame cut to the monitor and the work area, from its corner.
      const expected = async () => {
        const f = await placed(display, overlay);
        const left = Math.max(f.x, screen.x, a.x), top = Math.max(f.y, screen.y, a.y);
        const right = Math.min(f.x + f.width, screen.width, a.x + a.width);
        const bottom = Math.min(f.y + f.height, screen.height, a.y + a.height);
        return { frame: f, area: { x: left - f.x, y: top - f.y, width: right - left, height: bottom - top } };
      };
      let seen = null;
      await waitFor(async () => {
        const want = await expected();
        seen = await inCompanion(driver, 'return c.usableArea.get();');
        return !!seen && ['x', 'y', 'width', 'height'].every((k) => seen[k] === want.area[k]);
      }, { what: 'the page to learn the usable area' }).catch(async (error) => {
        error.message += `; page has ${JSON.stringify(seen)}, expected ${JSON.stringify(await expected())}, work area ${JSON.stringify(a)}`;
        throw error;
      });
      const { frame } = await expected();
      const shown = { left: Math.max(0, a.x), top: Math.max(0, a.y), right: Math.min(SCREEN.width, a.x + a.width),
        bottom: Math.min(SCREEN.height, a.y + a.height) };

      // The pointer rests on the sprite, as after a right click on it, so the menu stays open wherever it stands.
      await rest(display, driver, frame, 1);
      for (const corner of ['bottom-right', 'top-left', 'bottom-left']) {
        await inCompanion(driver, `
          const x = arguments[0].includes('right') ? innerWidth - 4 : 4, y = arguments[0].includes('bottom') ? innerHeight - 4 : 4;
          c.closeContextMenu(); c.openContextMenu(x, y);`, [corner]);
        const box = await waitFor(async () => {
          const r = await driver.executeScript(`const el = document.querySelector('[data-companion=menu]');
            if (!el || getComputedStyle(el).visibility !== 'visible') return null;
            const b = el.getBoundingClientRect(); return { left: b.left, top: b.top, right: b.right, bottom: b.bottom };`);
          return r && { left: frame.x + r.left, top: frame.y + r.top, right: frame.x + r.right, bottom: frame.y + r.bottom };
        }, { what: `the menu opened at the ${corner}` });
        const where = `${corner}: menu ${JSON.stringify(box)} on screen, shown area ${JSON.stringify(shown)}, overlay ${JSON.stringify(frame)}`;
        assert.ok(box.left >= shown.left + 8 && box.right <= shown.right - 8, where);
        assert.ok(box.top >= shown.top + 8 && box.bottom <= shown.bottom - 8, where);
        // Its last entry is on the screen: the pixel just inside its bottom edge is the menu's own.
        await waitFor(async () => colorClose(await display.pixelAt(Math.round(box.left + 20), Math.round(box.bottom - 4)), MENU_ON_ROOT, 24),
          { what: `the menu drawn at the ${corner}` }).catch(async (error) => {
          error.message += `; ${where}; pixel ${JSON.stringify(await display.pixelAt(Math.round(box.left + 20), Math.round(box.bottom - 4)))}`;
          throw error;
        });
      }
    });
  });
}

// At twice the scale every follower of a sprite on screen is drawn where the page has it: the menu, the status panel,
// the bubble and the chat panel, each by a pixel of its own colour inside its box.
describe('the followers at GDK_SCALE=2 on a 2560x1440 screen', () => {
  let display, program, driver;

  before(async () => {
    display = await startDisplay({ width: 2560, height: 1440 });
    program = await startWithSprite(display, { GDK_SCALE: '2' });
    driver = program.driver;
  });
  after(async () => {
    await program?.stop();
    await display?.stop();
  });

  it('draws the menu, the status panel, the bubble and the chat panel', async () => {
    assert.equal(await driver.executeScript('return window.devicePixelRatio;'), 2);
    const overlay = await findWindow({ display, role: 'main' });
    const frame = await placed(display, overlay);
    const colours = {
      menu: MENU_ON_ROOT,
      status: { r: 23, g: 25, b: 36 },
      bubble: { r: 243, g: 246, b: 252 },
      chat: { r: 255, g: 253, b: 246 },
    };
    const steps = {
      menu: 'c.openContextMenu(innerWidth / 2, innerHeight / 2);',
      status: 'c.closeContextMenu(); c.showStatusPanel();',
      bubble: 'c.hideStatusPanel(); c.bubble.say("Drawn at twice the scale", 20000, false);',
      chat: 'c.openChat();',
    };
    await rest(display, driver, frame, 2);
    for (const [name, step] of Object.entries(steps)) {
      await inCompanion(driver, step);
      const box = await waitFor(() => driver.executeScript(`const el = document.querySelector('[data-companion=' + arguments[0] + ']');
        if (!el || getComputedStyle(el).visibility !== 'visible' || getComputedStyle(el).opacity !== '1') return null;
        const b = el.getBoundingClientRect(); return { left: b.left, top: b.top, right: b.right, bottom: b.bottom };`, [name]),
      { what: `the ${name} shown by the page` });
      // A point in the box's padding, halfway down, in the screen's device pixels.
      const x = Math.round(frame.x + (box.left + 4) * 2), y = Math.round(frame.y + (box.top + box.bottom));
      await waitFor(async () => colorClose(await display.pixelAt(x, y), colours[name], 28), { what: `the ${name} drawn at ${x},${y}` })
        .catch(async (error) => {
          error.message += `; page box ${JSON.stringify(box)}, overlay ${JSON.stringify(frame)}, pixel ${JSON.stringify(await display.pixelAt(x, y))}`;
          throw error;
        });
    }
  });
});
