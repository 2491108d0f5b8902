// Monitors, placement, click-through and the pointer of the real program, on a display split into monitors.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, startFixture, findWindow, webdriver, makeFolders, waitFor, xdotool, outputTail } from './harness.mjs';

const SCREEN = { width: 1280, height: 800 };
const SIDE_BY_SIDE = [
  { name: 'LEFT', x: 0, y: 0, width: 640, height: 800 },
  { name: 'RIGHT', x: 640, y: 0, width: 640, height: 800 },
];


async function session(display, env = {}) {
  const driver = await webdriver({ display, folders: makeFolders(), env });
  // A path that shows no page: the overlay page would switch click-through itself while these tests drive it.
  await driver.navigate('critterpal://localhost/no-page');
  const windowId = await findWindow({ display, role: 'main' });
  // These calls only read or place: one that a page reload cut off (seen once on a slow machine) is asked again
  // once the page is back, and what the program wrote is shown.
  const call = async (cmd, args) => {
    try {
      return await driver.callHost(cmd, args);
    } catch (error) {
      if (!/unload/.test(error.message)) throw error;
      console.log(`# ${cmd} was cut off by a page unload; asking again\n${outputTail(driver.driver)}`);
      await waitFor(() => driver.executeScript('return document.readyState === "complete" && !!window.__critterpalIpc;'),
        { what: 'the page back after the unload' });
      return driver.callHost(cmd, args);
    }
  };
  return { driver, call, windowId };
}

const rectOf = ({ x, y, width, height }) => ({ x, y, width, height });

async function expectCovers(display, windowId, monitor) {
  await waitFor(async () => JSON.stringify(rectOf(await display.geometry(windowId))) === JSON.stringify(rectOf(monitor)),
    { what: `the overlay to cover ${JSON.stringify(rectOf(monitor))}` })
    .catch(async (error) => {
      error.message += `; it is at ${JSON.stringify(rectOf(await display.geometry(windowId)))}`;
      throw error;
    });
}

describe('two monitors side by side', () => {
  let display;
  let driver;
  let call;
  let windowId;

  before(async () => {
    display = await startDisplay(SCREEN);
    await display.setMonitors(SIDE_BY_SIDE);
    ({ driver, call, windowId } = await session(display));
  });

  after(async () => {
    await driver?.stop();
    await display?.stop();
  });

  it('lists the monitors as the X server has them and covers the chosen one edge to edge', async () => {
    const listed = await call('list_monitors');
    const expected = (await display.monitors()).map((m, index) => ({
      height: m.height, index, name: m.name, scaleFactor: 1, width: m.width, x: m.x, y: m.y,
    }));
    assert.equal(expected.length, 2);
    assert.deepEqual(listed, { ok: expected });
    for (const index of [1, 0, 1]) {
      assert.deepEqual(await call('move_overlay_to_monitor', { index }), { ok: null });
      await expectCovers(display, windowId, SIDE_BY_SIDE[index]);
    }
  });

  it('refuses a monitor out of range and bad indexes, and stays where it is', async () => {
    assert.deepEqual(await call('move_overlay_to_monitor', { index: 1 }), { ok: null });
    await expectCovers(display, windowId, SIDE_BY_SIDE[1]);
    assert.deepEqual(await call('move_overlay_to_monitor', { index: 2 }), { err: 'monitor 2 out of range' });
    for (const index of [-1, 1.5, '0', null]) {
      const reply = await call('move_overlay_to_monitor', { index });
      assert.match(reply.err ?? '', /^invalid args `index` for command `move_overlay_to_monitor`/, JSON.stringify(index));
    }
    // A later call on the same main loop has its answer only once the loop is past every refusal and its X requests.
    assert.ok((await call('list_monitors')).ok);
    assert.deepEqual(rectOf(await display.geometry(windowId)), rectOf(SIDE_BY_SIDE[1]));
  });

  // A fixed-size window takes its web view's natural height, which is the page's current one: not yet lower.
  it('shrinks to a monitor lower than the one it covers', async () => {
    await display.setMonitors([SIDE_BY_SIDE[0], { ...SIDE_BY_SIDE[1], height: 480 }]);
    try {
      assert.deepEqual(await call('move_overlay_to_monitor', { index: 1 }), { ok: null });
      await expectCovers(display, windowId, { ...SIDE_BY_SIDE[1], height: 480 });
    } finally {
      await display.setMonitors(SIDE_BY_SIDE);
    }
  });

  it('lets clicks through to the window beneath with ignore true and takes them itself with false', async () => {
    assert.deepEqual(await call('move_overlay_to_monitor', { index: 0 }), { ok: null });
    await expectCovers(display, windowId, SIDE_BY_SIDE[0]);
    const catcher = await startFixture({ display, geometry: { x: 100, y: 100, width: 200, height: 200 }, color: '#20c040' });
    // Without a window manager the last mapped window is on top: put the overlay back above the catcher.
    await xdotool(display, ['windowraise', String(Number(windowId))]);
    await driver.executeScript(`window.__downs = [];
      addEventListener('mousedown', (e) => window.__downs.push([e.clientX, e.clientY]), true);`);
    const downs = () => driver.executeScript('return window.__downs;');

    assert.deepEqual(await call('set_click_through', { ignore: true }), { ok: null });
    await display.click(150, 160);
    assert.deepEqual(await catcher.waitForPresses(1), [{ button: 1, x: 50, y: 60 }]);
    assert.deepEqual(await downs(), []);

    assert.deepEqual(await call('set_click_through', { ignore: false }), { ok: null });
    await display.click(170, 180);
    await waitFor(async () => (await downs()).length === 1, { what: 'the overlay to get the click' });
    assert.deepEqual(await downs(), [[170, 180]]);
    assert.equal(catcher.presses().length, 1, 'the catcher got nothing more');

    assert.match((await call('set_click_through', { ignore: 'yes' })).err ?? '', /^invalid args `ignore`/);
    await display.click(180, 190);
    await waitFor(async () => (await downs()).length === 2, { what: 'the state to stay unchanged' });
    await catcher.stop();
  });
});

// The pointer in the overlay's physical pixels; X has no negative root coordinates, so a monitor at a
// negative origin holds the overlay while the pointer stays on the visible screen.
for (const scale of [1, 2]) {
  describe(`pointer with GDK_SCALE ${scale}`, () => {
    let display;
    let driver;
    let call;

    before(async () => {
      display = await startDisplay(SCREEN);
      await display.setMonitors([
        { name: 'MAIN', x: 640, y: 0, width: 640, height: 800 },
        { name: 'LEFT', x: 0, y: 0, width: 640, height: 800 },
        { name: 'OFF', x: -640, y: -200, width: 640, height: 800 },
      ]);
      ({ driver, call } = await session(display, { GDK_SCALE: String(scale) }));
    });

    after(async () => {
      await driver?.stop();
      await display?.stop();
    });

    const pointerAt = async (x, y) => {
      await display.moveMouse(x, y);
      return (await call('get_mouse_position')).ok;
    };

    it('replies physical pixels from the overlay\'s top-left corner, negative left of it', async () => {
      const monitors = (await call('list_monitors')).ok;
      assert.deepEqual(monitors.map((m) => [m.name, m.x, m.y, m.width, m.height, m.scaleFactor]), [
        ['MAIN', 640, 0, 640, 800, scale], ['LEFT', 0, 0, 640, 800, scale], ['OFF', -640, -200, 640, 800, scale]]);
      assert.deepEqual(await call('move_overlay_to_monitor', { index: 0 }), { ok: null });
      const windowId = await findWindow({ display, role: 'main' });
      await expectCovers(display, windowId, monitors[0]);
      assert.deepEqual(await pointerAt(701, 51), { clientX: 61, clientY: 51, buttons: 0 });
      assert.deepEqual(await pointerAt(101, 33), { clientX: -539, clientY: 33, buttons: 0 });

      assert.deepEqual(await call('move_overlay_to_monitor', { index: 2 }), { ok: null });
      await expectCovers(display, windowId, monitors[2]);
      assert.deepEqual(await pointerAt(11, 7), { clientX: 651, clientY: 207, buttons: 0 });
    });

    it('says which buttons the server has held: 1 the primary, 2 the secondary, 4 the middle', async () => {
      for (const [button, held] of [[1, 1], [3, 2], [2, 4]]) {
        await xdotool(display, ['mousedown', String(button)]);
        try {
          await waitFor(async () => (await call('get_mouse_position')).ok?.buttons === held,
            { timeoutMs: 30000, what: `button ${button} held in the reply` });
        } finally {
          await xdotool(display, ['mouseup', String(button)]);
        }
        await waitFor(async () => (await call('get_mouse_position')).ok?.buttons === 0,
          { timeoutMs: 30000, what: `button ${button} released in the reply` });
      }
    });
  });
}
