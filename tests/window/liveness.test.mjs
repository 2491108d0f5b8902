// The overlay over a long run of the real program, with the sample sprite: its walking sound plays, it still takes
// the mouse after a minute of idling, a hide and show from the tray under a window manager leaves the desktop
// clickable, and a page whose main thread hangs passes clicks within seconds and is brought back by the host, the
// settings window's too; a page that is only slow (its main thread running) is left to finish, also while the
// settings window's page beside it is idle.
// The hung pages run without WebDriver (its session ends with a web process): the test build hangs a page's main
// thread for 30 s on SIGUSR2 (waiting on a request the host holds), the settings window's while it is open, else the
// overlay's.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  startDisplay, startKeyring, startFixture, startProcess, webdriver, launchProgram, makeFolders, tempRoot, waitFor, findWindow,
  sleep, colorClose, run, xdotool,
} from './harness.mjs';
import { PIP_BODY, showPip, spriteRect, writeStillSettings } from './sprite-page.mjs';
import { startTrayHost } from './tray-host.mjs';
import { startDevService } from '../../devservice/launch.mjs';

const WIDTH = 1280;
const HEIGHT = 800;

// The page's own view of the window: false once it has let the window take the mouse.
const pageClickThrough = (driver) => driver.executeScript(
  'const o = window.__critterpalOverlay; return o ? o.clickThrough.lastConfirmed : null;');

const countPresses = (driver) => driver.executeScript(
  'if (window.__presses === undefined) { window.__presses = 0; document.addEventListener("mousedown", () => { window.__presses += 1; }); }'
  + ' return window.__presses;');

const centre = (rect) => ({ x: Math.round(rect.centerX), y: Math.round(rect.y + rect.height * 0.6) });

// A point on the desktop well away from the sprite.
const awayFrom = (rect) => ({ x: rect.centerX > WIDTH / 2 ? 120 : WIDTH - 120, y: 120 });

// A desktop with a window under the overlay that notes the clicks passing through, a keyring, a tray host and the
// development service, with settings for a sprite that stands still; under openbox when asked.
async function startDesktop({ windowManager = false } = {}) {
  const display = await startDisplay({ width: WIDTH, height: HEIGHT });
  const below = await startFixture({ display, geometry: { x: 0, y: 0, width: WIDTH, height: HEIGHT }, color: '#20c040' });
  if (windowManager) {
    startProcess('openbox', ['--sm-disable'], { env: display.env, name: 'openbox' });
    await waitFor(async () => /window id/.test(await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env: display.env })),
      { timeoutMs: 60000, what: 'openbox to manage the screen' });
  }
  await startKeyring(display);
  const tray = await startTrayHost(display);
  const svc = await startDevService({ port: 3300, runDir: tempRoot('critterpal-devservice-') });
  const folders = makeFolders();
  writeStillSettings(folders);
  const log = () => readFileSync(join(folders.appConfig, 'CritterPal.log'), 'utf8');
  const stop = async () => {
    await svc.stop();
    await display.stop();
  };
  return { display, below, tray, svc, folders, log, stop };
}

// Over the sprite until the page has let the window take the mouse.
async function hoverSprite(display, driver) {
  const rect = await waitFor(() => spriteRect(driver), { what: 'the sprite box' });
  const at = centre(rect);
  await display.moveMouse(at.x, at.y);
  await waitFor(async () => (await pageClickThrough(driver)) === false, { timeoutMs: 60000, what: 'the page to take the mouse' });
  return { rect, at };
}

// A gesture judged by the times the X server gave its events. A busy machine may run the program that sends them so
// late that the server saw another gesture: `attempt` returns null once its try counts, else why it does not, and
// such a try is sent again, up to five times.
async function untilSentInTime(what, attempt) {
  for (let tries = 1; ; tries++) {
    const late = await attempt();
    if (late === null) return;
    console.log(`${what} try ${tries}: ${late}; sent again`);
    if (tries === 5) assert.fail(`${what}: in each of 5 tries ${late}`);
  }
}

describe('the overlay over a long run', () => {
  let desk, driver, display, below;

  before(async () => {
    desk = await startDesktop();
    ({ display, below } = desk);
    driver = await webdriver({ display, folders: desk.folders });
    await showPip(driver, desk.svc);
  });
  after(async () => {
    await driver?.stop();
    await desk?.stop();
  });

  it('walking by its walk_left clip plays the walking sound: the audio element runs, looping', async () => {
    // On a busy machine the sound may take longer to start than one walk lasts: the sprite walks left, and back
    // right when it nears the left edge, until the sound is heard during a walk to the left.
    const sound = await waitFor(async () => {
      const seen = await driver.executeScript(`
        const o = window.__critterpalOverlay, s = o.sound, a = s && s.el, r = o.mainRenderer();
        const playing = a && !a.paused && a.played.length > 0 && a.played.end(a.played.length - 1) > 0.1;
        return { state: o.behaviorController().getState(), x: r.worldX, halfW: r.screenBoundsPx.halfW,
          sound: playing && r.current === 'walk_left'
            ? { key: s.currentKey, clip: r.current, src: a.src, loop: a.loop, volume: a.volume } : null };`);
      if (seen.sound) return seen.sound;
      // A stroll starts only from rest: asked again while a reaction still plays.
      if (seen.state !== 'walk') {
        const to = seen.x > -seen.halfW + 400 ? -seen.halfW : seen.halfW;
        await driver.executeScript('window.__critterpalOverlay.behaviorController().strollTo(arguments[0]);', [to]);
      }
      return null;
    }, { timeoutMs: 120000, intervalMs: 200, what: 'the walking sound to play during a walk to the left' });
    assert.equal(sound.clip, 'walk_left');
    assert.equal(sound.key, 'walk');
    assert.match(sound.src, /sfx-walk\.ogg$/);
    assert.equal(sound.loop, true);
    assert.ok(Math.abs(sound.volume - 0.6 * 0.22) < 0.01, `volume ${sound.volume}`);
  });

  it('after idling a minute the sprite takes the mouse: five clicks on it reach the page, none the window below', async () => {
    await waitFor(async () => (await driver.executeScript(
      'return window.__critterpalOverlay.behaviorController().getState();')) !== 'walk', { timeoutMs: 60000, what: 'the walk to end' });
    const rect = await spriteRect(driver);
    const away = awayFrom(rect);
    await display.moveMouse(away.x, away.y);
    // The idle minute itself is what is tested, not a wait for something.
    await sleep(60000);
    const belowBefore = below.presses().length;
    const pressesBefore = await countPresses(driver);
    for (let i = 1; i <= 5; i++) {
      const { at } = await hoverSprite(display, driver);
      await display.click(at.x, at.y);
      await waitFor(async () => (await countPresses(driver)) >= pressesBefore + i, { timeoutMs: 60000, what: `click ${i} on the page` });
      assert.equal(below.presses().length, belowBefore, `click ${i} stayed with the overlay`);
      await display.moveMouse(away.x, away.y);
      await waitFor(async () => (await pageClickThrough(driver)) === true, { timeoutMs: 60000, what: 'the page to pass clicks again' });
    }
  });

  it('a drag held on the sprite lasts until the release, even when the window is told mid-press to pass clicks', async () => {
    const { at } = await hoverSprite(display, driver);
    // Towards the wider side: a drag stops at the screen's edge, and the idle minute may have walked the sprite near one.
    const dir = at.x < WIDTH / 2 ? 1 : -1;
    const dragging = () => driver.executeScript('return window.__critterpalOverlay.pointerLoop().isDragging;');
    await xdotool(display, ['mousedown', '1']);
    try {
      await waitFor(dragging, { timeoutMs: 60000, what: 'the drag to start' });
      await display.moveMouse(at.x + dir * 40, at.y - 20);
      // What a tick still on its way from before the press did: it found the pointer off the sprite.
      assert.deepEqual(await driver.callHost('set_click_through', { ignore: true }), { ok: null });
      await display.moveMouse(at.x + dir * 160, at.y - 60);
      await waitFor(async () => Math.abs((await spriteRect(driver)).centerX - (at.x + dir * 160)) < 8,
        { timeoutMs: 60000, what: 'the sprite to follow the held pointer' });
      assert.equal(await dragging(), true, 'still dragging while the button is held');
    } finally {
      // A failure here must not leave the button held for the tests after it.
      await xdotool(display, ['mouseup', '1']);
    }
    await waitFor(async () => !(await dragging()), { timeoutMs: 60000, what: 'the drag to end on release' });
    await waitFor(async () => (await driver.executeScript(
      'return window.__critterpalOverlay.behaviorController().getState();')) === 'idle', { timeoutMs: 60000, what: 'the sprite at rest' });
    await display.moveMouse(awayFrom(await spriteRect(driver)).x, 120);
  });

  it('a double click whose second click reaches the page a second late still sends the sprite home', async () => {
    // The two clicks count as one double click by the times the X server gave their releases. Each try hovers the
    // sprite where it is then and puts its home on the other side: a try that came as two single clicks may have
    // moved it from under the pointer, or near the home of the try before.
    let home = null;
    await untilSentInTime('double click', async () => {
      const { at } = await hoverSprite(display, driver);
      home = at.x - WIDTH / 2 > 0 ? -400 : 400;
      await driver.executeScript(`const o = window.__critterpalOverlay; o.setHomeX(arguments[0]); o.behaviorController().setHomeX(arguments[0]);
        window.__ups = [];
        if (!window.__upsHeard) window.addEventListener('mouseup', (e) => window.__ups.push(e.timeStamp));
        window.__upsHeard = true;
        // After the first click's release is handled, the page is busy for 1.2 s: the second click waits for it.
        window.addEventListener('mouseup', () => { const end = performance.now() + 1200; while (performance.now() < end); }, { once: true });`,
      [home]);
      await xdotool(display, ['click', '--repeat', '2', '--delay', '150', '1']);
      const ups = await waitFor(async () => {
        const seen = await driver.executeScript('return window.__ups;');
        return seen.length >= 2 ? seen : null;
      }, { timeoutMs: 60000, what: 'both releases on the page' });
      const gap = ups[1] - ups[0];
      if (gap < 300) return null;
      await waitFor(async () => (await driver.executeScript(
        'return window.__critterpalOverlay.behaviorController().getState();')) === 'idle', { timeoutMs: 60000, what: 'the sprite at rest again' });
      return `the server saw its releases ${Math.round(gap)} ms apart`;
    });
    const walking = () => driver.executeScript(`const c = window.__critterpalOverlay.behaviorController();
      return { state: c.getState(), target: c.timing().targetX, x: window.__critterpalOverlay.mainRenderer().worldX };`);
    let seen = null;
    await waitFor(async () => {
      seen = await walking();
      return seen.state === 'walk' && seen.target === home;
    }, { timeoutMs: 60000, what: 'the sprite to walk home', describe: () => `home ${home}; last seen ${JSON.stringify(seen)}` });
    await driver.executeScript('const o = window.__critterpalOverlay; o.setHomeX(null); o.behaviorController().setHomeX(null);');
    await display.moveMouse(awayFrom(await spriteRect(driver)).x, 120);
  });
});

// In a program of their own, from a fresh start.
describe('gestures at a busy page', () => {
  let desk, driver, display;

  before(async () => {
    desk = await startDesktop();
    ({ display } = desk);
    driver = await webdriver({ display, folders: desk.folders });
    await showPip(driver, desk.svc);
  });
  after(async () => {
    await driver?.stop();
    await desk?.stop();
  });

  // The page handles a gesture a second late: its first move after the press keeps the page busy for 1 s, so the
  // rest of the moves and the release wait for it. The sprite is pressed, moved by one xdotool run, and let go.
  const lateGestures = [
    { what: 'a slow drag follows the held pointer and ends on the release', steps: [[6, 0], [40, -20], [160, -60]], release: false },
    { what: 'a throw carries the sprite on past where it was let go', steps: [[6, -4], [50, -40], [100, -80], [150, -120]],
      release: true },
  ];
  for (const gesture of lateGestures) {
    it(`at a page delay of 1 s ${gesture.what}`, async () => {
      // A throw is judged by the times the X server gave its moves: a slow drag, as the server saw it, is not this case.
      await untilSentInTime('throw', () => lateGesture(gesture));
    });
  }

  // One try of a gesture at the late page: null when it was judged, else why the try does not count.
  async function lateGesture(gesture) {
    await waitFor(async () => (await driver.executeScript(
      'return window.__critterpalOverlay.behaviorController().getState();')) === 'idle', { timeoutMs: 60000, what: 'the sprite at rest' });
    const { at } = await hoverSprite(display, driver);
    // Towards the wider side, so a throw lands before a wall turns it.
    const dir = at.x < WIDTH / 2 ? 1 : -1;
    const dragging = () => driver.executeScript('return window.__critterpalOverlay.pointerLoop().isDragging;');
    const state = () => driver.executeScript('return window.__critterpalOverlay.behaviorController().getState();');
    await xdotool(display, ['mousedown', '1']);
    await waitFor(dragging, { timeoutMs: 60000, what: 'the drag to start' });
    await driver.executeScript(`window.addEventListener('mousemove', () => {
      const end = performance.now() + 1000; while (performance.now() < end); }, { once: true });`);
    const moves = gesture.steps.flatMap(([dx, dy], i) => [...(i ? ['sleep', '0.03'] : []),
      'mousemove', String(at.x + dir * dx), String(at.y + dy)]);
    await xdotool(display, [...moves, ...(gesture.release ? ['mouseup', '1'] : [])]);
    const [lastX] = gesture.steps.at(-1);
    const letGoX = at.x + dir * lastX;
    if (!gesture.release) {
      try {
        await waitFor(async () => Math.abs((await spriteRect(driver)).centerX - letGoX) < 8,
          { timeoutMs: 60000, what: 'the sprite to follow the held pointer' });
        assert.equal(await dragging(), true, 'still dragging while the button is held');
      } finally {
        // A failure here must not leave the button held for the tests after it.
        await xdotool(display, ['mouseup', '1']);
      }
    }
    await waitFor(async () => !(await dragging()), { timeoutMs: 60000, what: 'the drag to end on release' });
    await waitFor(async () => !['dragged', 'falling'].includes(await state()), { timeoutMs: 60000, what: 'the sprite to land' });
    // Timed by when the pointer moved, the throw keeps its speed and carries on past where it was let go; timed by
    // when the late page saw the moves it would drop straight down.
    const landedX = (await spriteRect(driver)).centerX;
    // The pointer samples the throw was judged by, in world px and page time, say which of them turned it.
    const samples = gesture.release && (landedX - letGoX) * dir <= 60
      ? JSON.parse(await driver.executeScript('return JSON.stringify(window.__critterpalOverlay.behaviorController().dragging.samples);'))
      : null;
    await display.moveMouse(awayFrom(await spriteRect(driver)).x, 120);
    if (samples === null) return null;
    // The first sample is the press; the moves come after it, sent 30 ms apart, 90 ms from the first to the last: a
    // spread past 200 ms is the sender's lateness, not the page's (at 392 ms the release was too slow to carry far).
    const spread = samples.length > 2 ? samples.at(-1).at - samples[1].at : 0;
    if (spread > 200) return `the server saw its moves over ${Math.round(spread)} ms`;
    assert.fail(`thrown from ${letGoX} (direction ${dir}), landed at ${landedX}; samples ${JSON.stringify(samples)}`);
  }
});

// Under a window manager the overlay sits in a frame of the manager's, which takes the window's input shape only
// when it is set: a window shown again that merely kept its old shape swallowed every click on the screen.
describe('the overlay under a window manager', () => {
  let desk, driver, display, below, tray;

  before(async () => {
    desk = await startDesktop({ windowManager: true });
    ({ display, below, tray } = desk);
    driver = await webdriver({ display, folders: desk.folders });
    await showPip(driver, desk.svc);
  });
  after(async () => {
    await driver?.stop();
    await desk?.stop();
  });

  it('shown again from the tray after "Hide for 15 min", the desktop takes clicks at once and 5 s later', async () => {
    const id = await findWindow({ display, role: 'main' });
    // The window had the mouse when it went, as after choosing from the sprite's own menu.
    const { rect } = await hoverSprite(display, driver);
    await tray.click('Hide for 15 min');
    await waitFor(async () => (await display.geometry(id)).mapState !== 'IsViewable', { timeoutMs: 60000, what: 'the overlay hidden' });
    const away = awayFrom(rect);
    await display.moveMouse(away.x, away.y);
    await tray.click('Show sprite');
    await waitFor(async () => (await display.geometry(id)).mapState === 'IsViewable', { timeoutMs: 60000, what: 'the overlay shown' });
    for (const when of ['at once', 'after 5 s']) {
      if (when === 'after 5 s') await sleep(5000);
      const count = below.presses().length;
      await display.click(away.x, away.y);
      // The window manager may frame the window below, so its own coordinates are not the screen's.
      const presses = await below.waitForPresses(count + 1, 60000).catch((error) => {
        error.message += ` (clicking ${when} after the show)`;
        throw error;
      });
      assert.equal(presses.at(-1).button, 1);
    }
    // And the sprite is still there for the mouse.
    const pressesBefore = await countPresses(driver);
    const { at } = await hoverSprite(display, driver);
    await display.click(at.x, at.y);
    await waitFor(async () => (await countPresses(driver)) > pressesBefore, { timeoutMs: 60000, what: 'a click on the sprite' });
    await display.moveMouse(away.x, away.y);
  });
});

// The sprite's box on screen, found by its body colour in the lower part of the screen; null when none is drawn.
async function spriteOnScreen(display) {
  const top0 = Math.round(HEIGHT / 3);
  const region = { x: 0, y: top0, width: WIDTH, height: HEIGHT - top0 };
  const px = await display.pixelsIn(region);
  let left = Infinity, right = -Infinity, top = Infinity, bottom = -Infinity, count = 0;
  for (let y = 0; y < region.height; y += 3) for (let x = 0; x < region.width; x += 3) {
    if (!colorClose(px.at(x, y), PIP_BODY, 24)) continue;
    count += 1;
    left = Math.min(left, x); right = Math.max(right, x); top = Math.min(top, y); bottom = Math.max(bottom, y);
  }
  if (count < 30) return null;
  return { x: Math.round((left + right) / 2), y: Math.round(region.y + (top + bottom) / 2), count };
}

describe('a page that stops answering', () => {
  let desk, display, below, tray, program;
  const lines = (pattern) => desk.log().split('\n').filter((line) => pattern.test(line)).length;

  before(async () => {
    desk = await startDesktop();
    ({ display, below, tray } = desk);
    // Signed in with the sprite chosen once under WebDriver; then the program runs on its own.
    const driver = await webdriver({ display, folders: desk.folders });
    await showPip(driver, desk.svc);
    await driver.stop();
    const registered = tray.registrations().length;
    program = launchProgram({ display, folders: desk.folders });
    await tray.waitRegistered(registered + 1, program);
  });
  after(async () => {
    await program?.stop();
    await desk?.stop();
  });

  // Clicks at `at` every half second until `done` says so; resolves with the time it took.
  async function clickUntil(at, done, what) {
    const started = Date.now();
    await waitFor(async () => {
      await display.click(at.x, at.y);
      return done();
    }, { timeoutMs: 60000, intervalMs: 500, what });
    return Date.now() - started;
  }

  it('the overlay passes clicks within seconds, answers again within 20 s, and is drawn and takes the mouse again', async () => {
    const at = await waitFor(() => spriteOnScreen(display), { timeoutMs: 60000, what: 'the sprite on screen' });
    // Over the sprite the window takes the mouse: a click there stays with the overlay.
    await display.moveMouse(at.x, at.y);
    await waitFor(async () => {
      const count = below.presses().length;
      await display.click(at.x, at.y);
      await sleep(300);
      return below.presses().length === count;
    }, { timeoutMs: 60000, what: 'the overlay to take the mouse over the sprite' });
    const readyLines = lines(/sprite runtime ready/);
    program.signal('SIGUSR2');
    await waitFor(() => lines(/hanging the page of window main/) === 1, { timeoutMs: 60000, what: 'the overlay page hung' });
    const started = Date.now();
    const count = below.presses().length;
    const passed = await clickUntil(at, () => below.presses().length > count, 'a click on the hung overlay to reach the window below');
    await waitFor(() => lines(/the page of window main sent nothing for 1\d s; ending its web process/) === 1,
      { timeoutMs: 60000, what: 'the watchdog\'s log line' });
    await waitFor(() => lines(/the page of window main answers again/) === 1, { timeoutMs: 60000, what: 'the page loaded again answering' });
    const answered = Date.now() - started;
    await waitFor(() => lines(/sprite runtime ready/) > readyLines, { timeoutMs: 60000, what: 'the sprite loaded again' });
    await waitFor(() => spriteOnScreen(display), { timeoutMs: 60000, what: 'the sprite drawn again' });
    // Its pointer loop lets the window take the mouse over the sprite again.
    await clickUntil(at, async () => {
      const before = below.presses().length;
      await display.click(at.x, at.y);
      await sleep(300);
      return below.presses().length === before;
    }, 'the overlay to take the mouse over the sprite again');
    const back = Date.now() - started;
    console.log(`hung overlay: clicks passed after ${passed} ms, answering after ${answered} ms, drawn and taking the mouse after ${back} ms`);
    assert.ok(passed < 10000, `clicks passed ${passed} ms after the page hung`);
    assert.ok(answered <= 20000, `answering again ${answered} ms after the page hung`);
    assert.equal(program.exited(), null, 'the program runs on');
  });

  it('the settings window\'s page is brought back too', async () => {
    await tray.click('Settings');
    await findWindow({ display, role: 'setting', timeoutMs: 60000 });
    program.signal('SIGUSR2');
    await waitFor(() => lines(/hanging the page of window setting/) === 1, { timeoutMs: 60000, what: 'the settings page hung' });
    const started = Date.now();
    await waitFor(() => lines(/the page of window setting sent nothing for 1\d s; ending its web process/) === 1,
      { timeoutMs: 60000, what: 'the watchdog\'s log line for the settings window' });
    await waitFor(() => lines(/the page of window setting answers again/) === 1, { timeoutMs: 60000, what: 'the settings page answering' });
    const answered = Date.now() - started;
    console.log(`hung settings page: answering after ${answered} ms`);
    assert.ok(answered <= 20000, `answering again ${answered} ms after the page hung`);
  });
});

describe('a page that is only slow', () => {
  let display, driver, folders;
  before(async () => {
    display = await startDisplay({ width: WIDTH, height: HEIGHT });
    folders = makeFolders();
    driver = await webdriver({ display, folders });
  });
  after(async () => {
    await driver?.stop();
    await display?.stop();
  });

  it('is not ended while its main thread runs, however long past ten seconds, and answers once done', async () => {
    const log = () => readFileSync(join(folders.appConfig, 'CritterPal.log'), 'utf8');
    // Twenty seconds of a main thread that runs all the time, as on a machine too busy for the page.
    const done = await driver.executeScript('const end = performance.now() + 20000; while (performance.now() < end); return "done";');
    assert.equal(done, 'done');
    assert.match(log(), /the page of window main sent nothing for 1\d s, but its web process runs: waiting longer/);
    assert.doesNotMatch(log(), /ending its web process/);
    assert.equal(await driver.executeScript('return document.readyState;'), 'complete');
  });

  it('is not ended while busy for 30 s beside the settings window, whose page is idle', async () => {
    const log = () => readFileSync(join(folders.appConfig, 'CritterPal.log'), 'utf8');
    const lines = (pattern) => log().split('\n').filter((line) => pattern.test(line)).length;
    const session = `/session/${driver.sessionId}`;
    const use = (handle) => driver.request('POST', `${session}/window`, { handle });
    const main = await driver.request('GET', `${session}/window`);
    await driver.callHost('open_settings_window');
    const setting = await waitFor(async () => (await driver.request('GET', `${session}/window/handles`))
      .find((h) => h !== main), { what: 'the settings window' });
    await use(setting);
    await waitFor(() => driver.executeScript('return !!document.querySelector("[data-page]");'), { what: 'the settings page' });
    await use(main);
    // Each page's own process said which it is.
    await waitFor(() => lines(/the page of window setting is served by web process \d+/) > 0, { what: 'the settings page\'s process' });
    assert.ok(lines(/the page of window main is served by web process \d+/) > 0, 'the overlay page\'s process is known');
    const waiting = lines(/the page of window main sent nothing for 1\d s, but its web process runs: waiting longer/);
    // Run from a timer, so the script call returns at once and the loop outlasts WebDriver's own script timeout.
    await driver.executeScript('window.__busyDone = false; setTimeout(() => { const end = performance.now() + 30000;'
      + ' while (performance.now() < end); window.__busyDone = true; }, 0); return true;');
    await waitFor(() => lines(/the page of window main sent nothing for 1\d s, but its web process runs: waiting longer/) > waiting,
      { timeoutMs: 60000, what: 'the watchdog to wait for the busy page' });
    await waitFor(() => driver.executeScript('return window.__busyDone === true;'), {
      timeoutMs: 120000, intervalMs: 1000, what: 'the busy page to answer once done',
      describe: () => log().split('\n').filter((line) => /page of window/.test(line)).slice(-5).join(' | '),
    });
    assert.doesNotMatch(log(), /ending its web process/);
    await use(setting);
    assert.equal(await driver.executeScript('return !!document.querySelector("[data-page]");'), true, 'the settings page kept');
  });
});

