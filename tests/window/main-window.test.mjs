// The overlay window "main" of the real program, as a user and the window system see it.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  startDisplay, launchProgram, startFixture, findWindow, webdriver, makeFolders, waitFor, pidAlive, groupAlive,
  colorClose, colorText, artifactPath,
} from './harness.mjs';

// "main" covers its monitor, here the whole screen.
const expectMainSize = (geo) => assert.deepEqual({ width: geo.width, height: geo.height }, { width: SCREEN.width, height: SCREEN.height });

const SCREEN = { width: 1280, height: 800 };
const ROOT_COLOR = { r: 0x33, g: 0x66, b: 0xcc };
const BENEATH_COLOR = { r: 0x20, g: 0xc0, b: 0x40 };
const PAGE_ORIGIN = 'critterpal://localhost';

// Whether a file under `root` holds `text`, as UTF-8 or UTF-16 (how the web view's storage keeps strings).
function folderHolds(root, text) {
  const needles = [Buffer.from(text, 'utf8'), Buffer.from(text, 'utf16le')];
  const walk = (dir) => readdirSync(dir, { withFileTypes: true }).some((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return walk(path);
    if (!entry.isFile()) return false;
    try {
      const bytes = readFileSync(path);
      return needles.some((needle) => bytes.includes(needle));
    } catch {
      return false;
    }
  });
  return walk(root);
}

describe('window "main" launched directly', () => {
  let display;
  let app;
  let windowId;

  before(async () => {
    display = await startDisplay({ ...SCREEN, background: colorText(ROOT_COLOR) });
    app = launchProgram({ display });
    windowId = await findWindow({ display, pid: app.pid, role: 'main' });
  });

  after(async () => {
    await app?.stop();
    await display?.stop();
  });

  it('opens kept above, undecorated, off the taskbar and pager, fixed in size, with an ARGB visual', async () => {
    const props = await display.windowProps(windowId);
    assert.equal(props.title, 'CritterPal');
    assert.equal(props.role, 'main');
    assert.deepEqual(props.wmClass, ['critterpal', 'CritterPal']);
    for (const state of ['_NET_WM_STATE_ABOVE', '_NET_WM_STATE_SKIP_TASKBAR', '_NET_WM_STATE_SKIP_PAGER']) {
      assert.ok(props.netWmState.includes(state), `${state} missing from ${props.netWmState.join(', ')}`);
    }
    assert.ok(props.motifHints, 'no _MOTIF_WM_HINTS');
    assert.ok(props.motifHints.flags & 2, 'decorations flag not set in _MOTIF_WM_HINTS');
    assert.equal(props.motifHints.decorations, 0);
    const geo = await display.geometry(windowId);
    expectMainSize(geo);
    assert.deepEqual(props.normalHints?.min, { width: geo.width, height: geo.height }, 'minimum size');
    assert.deepEqual(props.normalHints?.max, { width: geo.width, height: geo.height }, 'maximum size');
    assert.equal(geo.depth, 32);
    assert.equal(geo.visualClass, 'TrueColor');
    assert.equal(geo.mapState, 'IsViewable');
  });

  it('ends cleanly on SIGTERM, taking its web processes with it', async () => {
    app.signal('SIGTERM');
    assert.deepEqual(await app.waitExit(), { code: 0, signal: null });
    await waitFor(async () => !(await display.geometry(windowId).catch(() => null)), { what: 'the window to go away' });
    await waitFor(() => !groupAlive(app.entry.pgid), { what: 'the program\'s helper processes to end' });
  });
});

describe('window "main" driven through WebDriver', () => {
  let display;
  let driver;
  const folders = makeFolders();
  // A window of a known colour under the left half of the screen, mapped before the overlay so it lies beneath.
  const beneath = { x: 0, y: 0, width: SCREEN.width / 2, height: SCREEN.height };

  before(async () => {
    display = await startDisplay({ ...SCREEN, background: colorText(ROOT_COLOR) });
    await startFixture({ display, geometry: beneath, color: colorText(BENEATH_COLOR), name: 'beneath' });
    driver = await webdriver({ display, folders });
  });

  after(async () => {
    await driver?.stop();
    await display?.stop();
  });

  it('shows the page shell as a transparent surface that fills the window', async () => {
    assert.equal(await driver.title(), 'CritterPal');
    assert.equal(await driver.currentUrl(), `${PAGE_ORIGIN}/`);
    const page = await driver.executeScript(`
      const describe = (el) => {
        const style = getComputedStyle(el);
        const rect = el.getBoundingClientRect();
        return { background: style.backgroundColor, margin: style.margin, padding: style.padding,
                 rect: [rect.x, rect.y, rect.width, rect.height] };
      };
      const root = document.getElementById('root');
      return {
        title: document.title, lang: document.documentElement.lang, roots: document.querySelectorAll('#root').length,
        html: describe(document.documentElement), body: describe(document.body), root: root && describe(root),
        bodyOverflow: getComputedStyle(document.body).overflow, viewport: [innerWidth, innerHeight],
      };`);
    assert.equal(page.title, 'CritterPal');
    // The document's language is the one the page speaks (English, Chinese or Japanese).
    assert.ok(['en', 'zh', 'ja'].includes(page.lang), page.lang);
    assert.equal(page.roots, 1);
    assert.equal(page.bodyOverflow, 'hidden');
    const id = await findWindow({ display, role: 'main' });
    const geo = await display.geometry(id);
    expectMainSize(geo);
    assert.deepEqual(page.viewport, [geo.width, geo.height]);
    for (const name of ['html', 'body', 'root']) {
      assert.deepEqual(page[name], {
        background: 'rgba(0, 0, 0, 0)', margin: '0px', padding: '0px', rect: [0, 0, geo.width, geo.height],
      }, name);
    }
  });

  it('shows what lies beneath wherever the page draws nothing', async () => {
    // Pixels are read only once the page has loaded and painted twice.
    await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const settle = () => requestAnimationFrame(() => requestAnimationFrame(() => done()));
      if (document.readyState === 'complete') settle(); else addEventListener('load', settle);`);
    const geo = await display.geometry(await findWindow({ display, role: 'main' }));
    const expected = (x) => (x < beneath.x + beneath.width ? BENEATH_COLOR : ROOT_COLOR);
    // The page may draw the companion somewhere, so every corner and nearly all of a grid must show through.
    const points = [];
    for (let i = 0; i < 16; i++) for (let j = 0; j < 12; j++) {
      points.push([Math.round(4 + (i * (geo.width - 9)) / 15), Math.round(4 + (j * (geo.height - 9)) / 11)]);
    }
    const verdicts = await waitFor(async () => {
      const pixels = await display.pixelsIn(geo);
      const result = points.map(([x, y]) => {
        const seen = pixels.at(x, y);
        return { x, y, seen: colorText(seen), ok: colorClose(seen, expected(geo.x + x)) };
      });
      return result.filter((p) => p.ok).length >= 0.9 * points.length && result;
    }, { what: 'the overlay to show what lies beneath' }).catch(async (error) => {
      const file = artifactPath('transparency.png');
      await display.screenshotRoot(file);
      error.message += ` (screenshot: ${file})`;
      throw error;
    });
    const corners = [[4, 4], [geo.width - 5, 4], [4, geo.height - 5], [geo.width - 5, geo.height - 5]];
    const cornerPixels = await display.pixelsIn(geo);
    for (const [x, y] of corners) {
      assert.ok(colorClose(cornerPixels.at(x, y), expected(geo.x + x)),
        `corner ${x},${y} shows ${colorText(cornerPixels.at(x, y))}`);
    }
    const throughWindow = verdicts.filter((p) => p.ok && geo.x + p.x < beneath.width).length;
    const throughRoot = verdicts.filter((p) => p.ok && geo.x + p.x >= beneath.width).length;
    assert.ok(throughWindow > 0 && throughRoot > 0, 'both the window beneath and the desktop show through');
  });

  it('refuses inline scripts, scripts of other origins and inline handlers', async () => {
    await driver.executeScript(`
      const probe = window.__cspProbe = { violations: [], remoteResult: null };
      document.addEventListener('securitypolicyviolation',
        (e) => probe.violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI }));
      const mark = (name) => \`document.documentElement.dataset.\${name} = 'ran'; window.\${name} = true;\`;
      const inline = document.createElement('script');
      inline.textContent = mark('probeInline');
      document.head.appendChild(inline);
      const handler = document.createElement('div');
      handler.setAttribute('onclick', mark('probeHandler'));
      document.body.appendChild(handler);
      handler.click();
      const remote = document.createElement('script');
      remote.src = 'https://scripts.example.com/probe.js';
      remote.onload = () => { probe.remoteResult = 'load'; };
      remote.onerror = () => { probe.remoteResult = 'error'; };
      document.head.appendChild(remote);
      return true;`);
    // Done once the remote script settled and the three refusals (inline element, handler, remote) were reported.
    const outcome = () => driver.executeScript(`
      const probe = window.__cspProbe, html = document.documentElement;
      return { remoteResult: probe.remoteResult, violations: probe.violations,
        inlineRan: html.dataset.probeInline ?? window.probeInline ?? null, handlerRan: html.dataset.probeHandler ?? window.probeHandler ?? null };`);
    const result = await waitFor(async () => {
      const now = await outcome();
      return now.remoteResult && now.violations.filter((v) => v.directive.startsWith('script-src')).length >= 3 && now;
    }, { what: 'the remote script to settle and three script refusals', describe: async () => JSON.stringify(await outcome()) });
    assert.equal(result.inlineRan, null, 'the inline script ran');
    assert.equal(result.handlerRan, null, 'the inline handler ran');
    assert.equal(result.remoteResult, 'error');
    const scriptViolations = result.violations.filter((v) => /^script-src/.test(v.directive));
    const inlineViolations = scriptViolations.filter((v) => v.blocked === 'inline');
    assert.ok(inlineViolations.length >= 2, `inline element and handler: ${JSON.stringify(result.violations)}`);
    assert.ok(scriptViolations.some((v) => v.blocked.startsWith('https://scripts.example.com')),
      JSON.stringify(result.violations));
  });

  it('loads the scripts of the build and refuses a script path that is not in it', async () => {
    const result = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const load = (src) => new Promise((resolve) => {
        const s = document.createElement('script');
        s.type = 'module';
        s.src = src;
        s.onload = () => resolve('load');
        s.onerror = () => resolve('error');
        document.head.appendChild(s);
      });
      // A page chunk that the entry module names; loading it again has no effect.
      const entry = document.querySelector('script[type=module][src]').getAttribute('src');
      fetch(entry).then((r) => r.text()).then((text) => {
        const built = [...new Set(text.match(new RegExp('assets/[A-Za-z0-9_-]+[.]js', 'g')) ?? [])]
          .map((p) => '/' + p).filter((p) => p !== entry);
        return Promise.all([load(built[0]), load('/assets/not-in-the-build.js')]).then(([own, missing]) =>
          done({ built, own, missing }));
      });`);
    assert.match(result.built[0] ?? '', /^\/assets\/[\w-]+\.js$/, JSON.stringify(result.built));
    assert.equal(result.own, 'load');
    // The unknown path is answered with the page shell as text/html, which a module script refuses.
    assert.equal(result.missing, 'error');
  });

  it('keeps local storage across its pages and across a restart with the same folders', async () => {
    const key = 'critterpal-window-test';
    const value = `kept-${process.pid}-${Date.now()}`;
    await driver.navigate(`${PAGE_ORIGIN}/setting`);
    await driver.executeScript('localStorage.setItem(arguments[0], arguments[1]);', [key, value]);
    await driver.navigate(`${PAGE_ORIGIN}/`);
    assert.equal(await driver.executeScript('return localStorage.getItem(arguments[0]);', [key]), value);
    // The web view writes local storage to disk a moment later: the restart is tested once it is there.
    await waitFor(() => folderHolds(folders.root, value), { what: 'the stored item on disk' });

    const props = await display.windowProps(await findWindow({ display, role: 'main' }));
    await driver.stop();
    await waitFor(() => !pidAlive(props.pid), { what: 'the program to end with its session' });

    driver = await webdriver({ display, folders });
    await driver.navigate(`${PAGE_ORIGIN}/`);
    assert.equal(await driver.executeScript('return localStorage.getItem(arguments[0]);', [key]), value);
  });
});
