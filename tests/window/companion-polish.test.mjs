// The companion's bubble, menu and status panel as a user meets them on a small (1152x648) screen with the
// sample sprite: a right click opens the menu and the panel side by side with the bubble readable beside them,
// the panel's labels on one line, the bubble whole at the screen's edge with its tail at the sprite, a line up
// for its whole time, weather lines taking turns, and the day line on a new day even when the page reloads.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, startKeyring, webdriver, makeFolders, tempRoot, waitFor, colorClose, inPage, artifactPath } from './harness.mjs';
import { startDevService } from '../../devservice/launch.mjs';

const PAGE_ORIGIN = 'critterpal://localhost';
const SCREEN = { width: 1152, height: 648 };
const LANGUAGES = ['en', 'zh', 'ja'];
const LONG_LINE = 'A long line that fills the bubble to its whole width, once and then again.';

const localDate = (offsetDays = 0) => {
  const d = new Date();
  d.setDate(d.getDate() + offsetDays);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

async function openOverlay(driver) {
  await driver.navigate(`${PAGE_ORIGIN}/`);
  await waitFor(() => driver.executeScript('return !!window.__critterpalOverlay && !!window.__critterpalPages;'),
    { what: 'the overlay page with its test handles' });
}

const loadState = (driver) => driver.executeScript(
  'const el = document.querySelector("[data-load-state]"); return el ? el.dataset.loadState : null;');

async function openReady(driver) {
  await openOverlay(driver);
  await waitFor(async () => (await loadState(driver)) === 'ready', { what: 'the sprite on screen', timeoutMs: 60000 });
}

// A signed-in program on the sample sprite "pip", which stands still unless sent somewhere.
async function startSignedIn({ display, svc, folders }) {
  mkdirSync(folders.appConfig, { recursive: true });
  writeFileSync(join(folders.appConfig, 'settings.json'), JSON.stringify({ app: { allowRoaming: false } }, null, 2));
  const driver = await webdriver({ display, folders });
  await openOverlay(driver);
  const { email, password } = svc.credentials;
  await inPage(driver, 'await pages.engine.signInWithPassword(arguments[0], arguments[1]); await pages.engine.setSelectedSpriteId("pip");',
    [email, password]);
  return driver;
}

// Every change of the bubble from now on, with the page's clock, kept in the page.
const watchBubble = (driver) => inPage(driver, `
  const c = pages.companion();
  window.__bubbleLog = [];
  const note = () => window.__bubbleLog.push({ at: performance.now(), ...c.bubble.state.get() });
  note();
  c.bubble.state.subscribe(note);`);
const bubbleLog = (driver) => driver.executeScript('return window.__bubbleLog;');

// What the page has drawn where, in window pixels (the overlay covers the screen from its top-left corner).
const followers = (driver) => inPage(driver, `
  const c = pages.companion(), o = window.__critterpalOverlay;
  const box = (el) => { if (!el) return null; const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }; };
  const menu = c.elements.contextMenu;
  const lines = (el) => { const range = document.createRange(); range.selectNodeContents(el);
    return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size; };
  return {
    view: { width: innerWidth, height: innerHeight },
    sprite: o.mainRenderer().getScreenRect(),
    menu: c.menu.get().visible ? box(menu) : null,
    menuItems: menu ? [...menu.querySelectorAll('button')].map(box) : [],
    menuScroll: menu ? { scrollHeight: menu.scrollHeight, clientHeight: menu.clientHeight } : null,
    panel: c.panel.visible.get() ? box(c.elements.statusPanel) : null,
    labels: [...document.querySelectorAll('[data-companion=panel-label]')].map((el) => ({ text: el.textContent, lines: lines(el) })),
    bubble: box(c.elements.bubble),
    bubbleVisible: c.bubble.state.get().visible,
    tail: box(document.querySelector('[data-companion=bubble-tail]')),
  };`);

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const inside = (b, view) => b.left >= 0 && b.top >= 0 && b.right <= view.width && b.bottom <= view.height;
const centre = (b) => ({ x: Math.round((b.left + b.right) / 2), y: Math.round((b.top + b.bottom) / 2) });
// The bubble's white shows in its top padding, above the text: nothing dark is drawn over it.
const bubbleWhite = async (display, bubble) => {
  const width = Math.round(bubble.width) - 32;
  const px = await display.pixelsIn({ x: Math.round(bubble.left) + 16, y: Math.round(bubble.top) + 4, width, height: 1 });
  let white = 0;
  for (let i = 0; i < width; i++) if (colorClose(px.at(i, 0), { r: 255, g: 255, b: 255 }, 40)) white += 1;
  return white / width;
};

describe('bubble, menu and status panel on a 1152x648 screen', () => {
  let display, keyring, svc, driver;
  const folders = makeFolders();

  before(async () => {
    display = await startDisplay(SCREEN);
    keyring = await startKeyring(display);
    svc = await startDevService({ port: 3300, runDir: tempRoot('critterpal-devservice-') });
    driver = await startSignedIn({ display, svc, folders });
    await openReady(driver);
  });
  after(async () => {
    await driver?.stop();
    await svc?.stop();
    await keyring?.stop();
    await display?.stop();
  });

  for (const language of LANGUAGES) {
    it(`${language}: a right click opens the whole menu and the status panel side by side, the bubble readable beside them, the labels on one line`, async () => {
      await inPage(driver, 'await pages.handleSettingChange(pages.DispatchType.ChangeAppLanguage, arguments[0]);', [language]);
      await waitFor(async () => (await driver.executeScript('return window.__critterpalPages.language();')) === language,
        { what: `the overlay in ${language}` });
      const { sprite } = await followers(driver);
      const x = Math.round(sprite.centerX), y = Math.round(sprite.y + sprite.height * 0.6);
      await display.moveMouse(x, y);
      // The window takes the mouse once the pointer loop has seen the pointer over the sprite: clicked again until then.
      let clicks = 0;
      const seen = await waitFor(async () => {
        const f = await followers(driver);
        if (f.menu && f.panel && f.labels.length === 3) return f;
        if (clicks++ % 10 === 0) await display.click(x, y, 3);
        return null;
      }, { what: 'the menu and the status panel', timeoutMs: 60000 });
      await inPage(driver, 'pages.companion().say(arguments[0], 60000);', [`${language}: ${LONG_LINE}`]);
      const f = await waitFor(async () => {
        const now = await followers(driver);
        return now.bubbleVisible && now.menu && now.panel ? now : null;
      }, { what: 'the bubble beside the menu and the panel' });
      assert.deepEqual(f.view, SCREEN);
      for (const [name, b] of [['menu', f.menu], ['panel', f.panel], ['bubble', f.bubble]]) {
        assert.ok(inside(b, f.view), `${name} inside the screen: ${JSON.stringify(b)}`);
      }
      // Its last item lies inside the menu's box, unless the menu scrolls to it.
      const last = f.menuItems.at(-1);
      assert.ok(last.bottom <= f.menu.bottom || f.menuScroll.scrollHeight > f.menuScroll.clientHeight, JSON.stringify({ last, menu: f.menu }));
      assert.ok(!overlaps(f.menu, f.panel), `panel clear of the menu: ${JSON.stringify({ menu: f.menu, panel: f.panel })}`);
      assert.ok(!overlaps(f.bubble, f.menu) && !overlaps(f.bubble, f.panel), `bubble clear: ${JSON.stringify(f)}`);
      for (const label of f.labels) assert.equal(label.lines, 1, `"${label.text}" on one line`);
      await waitFor(async () => (await bubbleWhite(display, (await followers(driver)).bubble)) >= 0.95, { what: 'the bubble drawn uncovered' }).catch(async (error) => {
        await display.screenshotRoot(artifactPath(`bubble-${language}.png`));
        throw error;
      });
      assert.ok(seen.menu.height > 300, 'the whole menu');
      await driver.executeScript(`const c = window.__critterpalPages.companion();
        c.closeContextMenu(); c.hideStatusPanel(); c.bubble.state.set({ text: '', visible: false });`);
      await display.moveMouse(5, 5);
    });
  }

  it('keeps the bubble its width at the right edge of the screen, whole, with its tail at the sprite', async () => {
    // Sent towards the edge until it stands there: two looks a second apart find it at the same place.
    let last = null;
    const strollTo = async (toRight) => waitFor(async () => {
      const s = (await followers(driver)).sprite;
      const still = last && Math.abs(last.centerX - s.centerX) < 0.5;
      last = s;
      if ((toRight ? s.centerX > SCREEN.width - 110 : s.centerX < 140) && still) return s;
      if (!still) return null;
      await driver.executeScript('window.__critterpalOverlay.behaviorController().strollTo(arguments[0]);', [toRight ? SCREEN.width : -SCREEN.width]);
      return null;
    }, { what: `the sprite at rest at the ${toRight ? 'right' : 'left'} edge`, timeoutMs: 90000, intervalMs: 1000 });
    const shape = async () => {
      await inPage(driver, 'pages.companion().say(arguments[0], 60000);', [LONG_LINE]);
      return waitFor(async () => { const f = await followers(driver); return f.bubbleVisible ? f : null; }, { what: 'the bubble' });
    };
    await strollTo(false);
    const left = await shape();
    await strollTo(true);
    await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
    const right = await shape();
    assert.deepEqual([Math.round(right.bubble.width), Math.round(right.bubble.height)], [Math.round(left.bubble.width), Math.round(left.bubble.height)]);
    assert.ok(right.bubble.width >= 200, `a full-width bubble: ${right.bubble.width}`);
    assert.ok(inside(right.bubble, right.view), JSON.stringify(right.bubble));
    const tipX = (right.tail.left + right.tail.right) / 2;
    const aim = Math.min(right.sprite.centerX, right.bubble.right - 21);
    assert.ok(Math.abs(tipX - aim) <= 2, `tail at ${tipX}, the sprite at ${right.sprite.centerX}`);
    assert.ok(await bubbleWhite(display, right.bubble) >= 0.95, 'the bubble is drawn there');
    await driver.executeScript("window.__critterpalPages.companion().bubble.state.set({ text: '', visible: false });");
  });

  it('in quiet mode a 5 s line stays up for 5 s although a chatter line before it had its own timer running', async () => {
    await watchBubble(driver);
    await inPage(driver, `const c = pages.companion(), o = window.__critterpalOverlay;
      c.bubble.showFor('chatter line', 5000);
      o.setMode('quiet');
      setTimeout(() => c.say('a five second line', 5000), 3000);`);
    const log = await waitFor(async () => {
      const l = await bubbleLog(driver);
      const shown = l.findIndex((e) => e.text === 'a five second line' && e.visible);
      return shown >= 0 && l.slice(shown + 1).some((e) => !e.visible) ? l : null;
    }, { what: 'the line to come and go', timeoutMs: 60000 });
    await driver.executeScript("window.__critterpalOverlay.setMode('normal');");
    const shown = log.find((e) => e.text === 'a five second line' && e.visible);
    const hidden = log.find((e) => e.at > shown.at && !e.visible);
    assert.ok(hidden.at - shown.at >= 4950, `up for ${Math.round(hidden.at - shown.at)} ms: ${JSON.stringify(log)}`);
  });

  it('on a hot rainy day the rain line and the heat line each get their turn', async () => {
    await svc.dev.setState({ weather: { text: '小雨', temp: 37 } });
    await driver.executeScript(`for (const k of Object.keys(localStorage)) if (k.startsWith('cp_weather_')) localStorage.removeItem(k);`);
    await openReady(driver);
    await watchBubble(driver);
    const [rain, hot, ...load] = await inPage(driver, `const t = pages.companion().ctx.t;
      return [t("bubble.weather.rain"), t("bubble.weather.hot"), t("bubble.cpuHigh"), t("bubble.memHigh")];`);
    const log = await waitFor(async () => {
      const l = await bubbleLog(driver);
      return l.some((e) => e.text === hot && e.visible) ? l : null;
    }, { what: 'the heat line after the rain line', timeoutMs: 90000 });
    const rainAt = log.find((e) => e.text === rain && e.visible)?.at;
    const hotAt = log.find((e) => e.text === hot && e.visible).at;
    assert.ok(rainAt !== undefined, `the rain line was shown: ${JSON.stringify(log)}`);
    assert.ok(hotAt - rainAt >= 7900, `the rain line had ${Math.round(hotAt - rainAt)} ms`);
    // A busy test machine makes the program say its own load lines, newer lines that may cut any line.
    // Within the rain line's own time; once it is done, chatter may speak in the same moment as the heat line.
    assert.ok(!log.some((e) => e.at > rainAt && e.at < Math.min(hotAt, rainAt + 7900) && e.text !== rain && !load.includes(e.text)),
      `nothing cut the rain line: ${JSON.stringify(log)}`);
    await svc.dev.setState({ weather: null });
  });
});

describe('the day line on a new day', () => {
  let display, keyring, svc, driver;
  const folders = makeFolders();

  before(async () => {
    display = await startDisplay(SCREEN);
    keyring = await startKeyring(display);
    svc = await startDevService({ port: 3300, runDir: tempRoot('critterpal-devservice-') });
    mkdirSync(folders.appConfig, { recursive: true });
    const yesterday = localDate(-1);
    writeFileSync(join(folders.appConfig, 'companion.json'), JSON.stringify({ companion: {
      firstDay: localDate(-10), days: 4, lastDay: yesterday, interactions: 3, log: [{ t: new Date().toISOString(), e: 'open' }],
    } }));
    driver = await startSignedIn({ display, svc, folders });
  });
  after(async () => {
    await driver?.stop();
    await svc?.stop();
    await keyring?.stop();
    await display?.stop();
  });

  for (const language of LANGUAGES) {
    it(`${language}: comes although the page reloads after the record counted the day`, async () => {
      // Another day, set from the settings page (no companion runs there): the record's last day goes back to
      // yesterday through the page's own store, and no day line is marked as due yet.
      await driver.navigate(`${PAGE_ORIGIN}/setting`);
      await waitFor(() => driver.executeScript('return !!window.__critterpalPages;'), { what: 'the settings page' });
      await inPage(driver, 'await pages.handleSettingChange(pages.DispatchType.ChangeAppLanguage, arguments[0]);', [language]);
      const days = 1 + await inPage(driver, `const r = await pages.companionRecord.load(); r.lastDay = arguments[0];
        await pages.companionRecord.save(r);
        for (const k of Object.keys(localStorage)) if (k.startsWith('cp_daily_days_')) localStorage.removeItem(k);
        return r.days;`, [localDate(-1)]);
      await openReady(driver);
      await waitFor(() => JSON.parse(readFileSync(join(folders.appConfig, 'companion.json'), 'utf8')).companion.lastDay === localDate(),
        { what: 'the record to count today' });
      // The page goes away before its 8 s are up, as a reload of a stuck page does.
      await openReady(driver);
      await watchBubble(driver);
      const line = await inPage(driver, 'return pages.companion().ctx.t("bubble.days", { n: arguments[0] });', [days]);
      await waitFor(async () => (await bubbleLog(driver)).some((e) => e.text === line && e.visible),
        { what: `the line "${line}"`, timeoutMs: 60000 }).catch(async (error) => {
        error.message += ` (bubble ${JSON.stringify(await bubbleLog(driver))}, marks ${JSON.stringify(await driver.executeScript(
          'return Object.fromEntries(Object.entries(localStorage).filter(([k]) => k.startsWith("cp_")));'))}, record ${
          readFileSync(join(folders.appConfig, 'companion.json'), 'utf8')})`;
        throw error;
      });
      assert.equal(JSON.parse(readFileSync(join(folders.appConfig, 'companion.json'), 'utf8')).companion.days, days);
    });
  }
});
