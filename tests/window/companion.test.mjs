// The companion features in the real program: the share card drawn by the web view's canvas and written by the
// host into the cards folder, the folder handed to the opener, and the bond record surviving a hard kill.
// The overlay page's companion is reached through the handle the pages add under WebDriver.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { startDisplay, startKeyring, webdriver, makeFolders, tempRoot, waitFor, xdotool, inPage, findWindow } from './harness.mjs';
import { startDevService } from '../../devservice/launch.mjs';

const PAGE_ORIGIN = 'critterpal://localhost';
const SERVICE_PORT = 3300;


async function openOverlay(driver) {
  await driver.navigate(`${PAGE_ORIGIN}/`);
  await waitFor(() => driver.executeScript('return !!window.__critterpalPages && !!window.__critterpalPages.companion();'),
    { what: 'the overlay page with its companion' });
}

// A stand-in for the system opener: it notes each argument it is started with, and ends with `status`.
function standInOpener(root, status = 0) {
  const bin = join(root, 'bin');
  mkdirSync(bin, { recursive: true });
  const script = join(bin, 'xdg-open');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${join(root, 'opened.txt')}"\nexit ${status}\n`);
  chmodSync(script, 0o755);
  return { env: { PATH: `${bin}:${process.env.PATH}` }, opened: () => readFileSync(join(root, 'opened.txt'), 'utf8').split('\n').filter(Boolean) };
}

const pixel = (file, x, y) => new Promise((resolve, reject) =>
  execFile('convert', [file, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'], (error, stdout) =>
    error ? reject(error) : resolve(/#([0-9A-F]{6})/i.exec(stdout)?.[1]?.toLowerCase())));

// A killed process is gone once it no longer runs: a zombie waiting for its parent counts as gone.
const running = (pid) => {
  try { return !/^\S+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8')); } catch { return false; }
};

const childPids = (pid) => new Promise((resolve) =>
  execFile('pgrep', ['-P', String(pid)], (_error, stdout) => resolve(stdout.split('\n').filter(Boolean).map(Number))));

describe('companion features in the real program', () => {
  let display;
  before(async () => { display = await startDisplay({}); });
  after(async () => { await display?.stop(); });

  it('makes a 720x960 share card in the cards folder and opens the folder', async () => {
    const folders = makeFolders();
    const opener = standInOpener(folders.root);
    const driver = await webdriver({ display, folders, env: opener.env });
    try {
      await openOverlay(driver);
      await inPage(driver, 'await pages.companion().makeShareCard();');
      const cards = join(folders.appConfig, 'cards');
      const files = readdirSync(cards);
      assert.equal(files.length, 1);
      assert.match(files[0], /^companion-card-\d{4}-\d{2}-\d{2}\.png$/);
      const png = readFileSync(join(cards, files[0]));
      assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [720, 960]);
      assert.equal(await pixel(join(cards, files[0]), 10, 10), '16171a');
      assert.equal(await pixel(join(cards, files[0]), 10, 130), 'fff8e8');
      await waitFor(() => existsSync(join(folders.root, 'opened.txt')) && opener.opened().length === 1, { what: 'the opener' });
      assert.deepEqual(opener.opened(), [cards]);
      const [bubble, done] = await inPage(driver, 'const c = pages.companion(); return [c.bubble.state.get(), c.ctx.t("share.done")];');
      assert.deepEqual(bubble, { text: done, visible: true });
    } finally {
      await driver.stop();
    }
  });

  it('says in the bubble where the card is when the folder cannot be opened', async () => {
    const folders = makeFolders();
    const opener = standInOpener(folders.root, 3);
    const driver = await webdriver({ display, folders, env: opener.env });
    try {
      await openOverlay(driver);
      await inPage(driver, 'await pages.companion().makeShareCard();');
      const cards = join(folders.appConfig, 'cards');
      assert.equal(readdirSync(cards).length, 1);
      assert.deepEqual(opener.opened(), [cards]);
      const [bubble, expected] = await inPage(driver, `const c = pages.companion();
        return [c.bubble.state.get(), c.ctx.t("share.savedNotOpened", { path: arguments[0] })];`, [cards]);
      assert.ok(expected.includes(cards), expected);
      assert.deepEqual(bubble, { text: expected, visible: true });
      const log = readFileSync(join(folders.appConfig, 'CritterPal.log'), 'utf8');
      assert.match(log, new RegExp(`An error occurred when opening '${cards}': .*xdg-open exited with status 3`));
    } finally {
      await driver.stop();
    }
  });

  it('leaves a companion.json that parses when killed during a burst of interactions', async () => {
    const folders = makeFolders();
    const driver = await webdriver({ display, folders });
    try {
      await openOverlay(driver);
      const file = join(folders.appConfig, 'companion.json');
      const stored = () => (existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')).companion : undefined);
      await driver.executeScript(`const c = window.__critterpalPages.companion();
        for (let i = 0; i < 20; i++) c.recordInteraction('click'); return true;`);
      // An interaction is recorded once its save has replaced companion.json; the reaction shown to the user does not
      // wait for that, and the updates are saved one after another, so the twentieth lands some saves later.
      await waitFor(() => stored()?.interactions === 20, { what: '20 interactions in companion.json',
        describe: () => `stored ${JSON.stringify(stored()?.counters)}` });
      assert.equal(stored().counters.click, 20);
      await driver.executeScript(`const c = window.__critterpalPages.companion();
        window.__burst = setInterval(() => { for (let i = 0; i < 5; i++) c.recordInteraction('headpat'); }, 2); return true;`);
      await waitFor(() => stored()?.counters.headpat > 0, { what: 'the burst reaching companion.json' });
      const programs = await childPids(driver.driver.child.pid);
      assert.ok(programs.length > 0, 'the program runs under the driver');
      for (const pid of programs) process.kill(pid, 'SIGKILL');
      await waitFor(() => !programs.some(running), { what: 'the killed program to be gone' });
      const record = stored();
      assert.ok(record.interactions >= 20, `interactions ${record.interactions}`);
      assert.equal(record.counters.click, 20);
    } finally {
      await driver.stop().catch(() => {});
    }
  });
});

describe('chat with the development service', () => {
  let display, keyring, svc, driver;
  const folders = makeFolders();

  before(async () => {
    display = await startDisplay({});
    keyring = await startKeyring(display);
    svc = await startDevService({ port: SERVICE_PORT, runDir: tempRoot('critterpal-devservice-') });
    driver = await webdriver({ display, folders });
    await driver.navigate(`${PAGE_ORIGIN}/setting`);
    await waitFor(() => driver.executeScript('return !!(window.__critterpalPages && window.__critterpalPages.engine);'),
      { what: 'the page with the engine handles' });
    const { email, password } = svc.credentials;
    await inPage(driver, 'await pages.engine.signInWithPassword(arguments[0], arguments[1]);', [email, password]);
  });
  after(async () => {
    await driver?.stop();
    await svc?.stop();
    await keyring?.stop?.();
    await display?.stop();
  });

  it('sends a line typed into the chat panel with the token and shows the answer in the bubble', async () => {
    await openOverlay(driver);
    await svc.dev.clearRequests();
    const overlay = Number(await findWindow({ display, role: 'main' }));
    await driver.executeScript('window.__critterpalPages.companion().openChat(); return true;');
    // Typed keys go to the window with the X keyboard focus, which the chat asks the host for.
    const focus = async () => ({ window: Number(await xdotool(display, ['getwindowfocus'])),
      input: await driver.executeScript('return document.activeElement?.dataset.companion === "chat-input";') });
    await waitFor(async () => { const f = await focus(); return f.window === overlay && f.input; },
      { what: 'the chat input to have the keyboard focus', describe: async () => `overlay ${overlay}, ${JSON.stringify(await focus())}` });
    // Every text the bubble shows from here on: on a busy machine the program's load lines may follow the answer.
    await inPage(driver, `const bubble = pages.companion().bubble.state; window.__bubbleTexts = [];
      bubble.subscribe(() => window.__bubbleTexts.push(bubble.get().text));`);
    await xdotool(display, ['type', '--delay', '20', 'hello cat']);
    await xdotool(display, ['key', 'Return']);
    const expected = 'You said "hello cat". I\'m all ears!';
    await waitFor(() => driver.executeScript('return window.__bubbleTexts.includes(arguments[0]);', [expected]), {
      what: 'the answer in the bubble',
      describe: async () => `bubble texts ${JSON.stringify(await driver.executeScript('return window.__bubbleTexts;'))}, chat `
        + `${JSON.stringify(await inPage(driver, 'return pages.companion().chat.state.get();'))}, requests `
        + JSON.stringify((await svc.dev.requests()).map((r) => `${r.method} ${r.path} ${r.status}`)),
    });
    const chats = (await svc.dev.requests()).filter((r) => r.path === '/api/sprite/chat' && r.method === 'POST');
    assert.deepEqual(chats, [{ method: 'POST', path: '/api/sprite/chat', status: 200, auth: true }]);
    assert.deepEqual(await inPage(driver, 'return pages.companion().chat.state.get();'), { visible: true, input: '', busy: false });
  });

  it('shows a 4 MB answer cut short in the bubble, and stalls the page no longer than a short answer does', async () => {
    if (!(await driver.executeScript('return !!document.querySelector("[data-page=overlay]");'))) await openOverlay(driver);
    // One answer of `chars` characters: what the bubble shows, and the page's longest stall between turns of a
    // 20 ms timer from the moment the answer reached the bubble until a second later and one pointer poll.
    const answer = async (chars, message) => {
      await svc.dev.setState({ chatReplyChars: chars });
      await driver.executeScript(`const g = window.__gaps = { last: performance.now(), max: 0, shown: null, text: '' };
        const bubble = document.querySelector('[data-companion="bubble"]');
        new MutationObserver((_, observer) => {
          if (g.shown !== null || !bubble.textContent.startsWith(arguments[1])) return;
          g.shown = performance.now();
          g.text = bubble.textContent;
          observer.disconnect();
        }).observe(bubble, { childList: true, characterData: true, subtree: true });
        window.__gapTimer = setInterval(() => {
          const now = performance.now();
          if (g.shown !== null && now > g.shown) g.max = Math.max(g.max, now - Math.max(g.last, g.shown));
          g.last = now;
        }, 20);
        const c = window.__critterpalPages.companion(); c.chat.setInput(arguments[0]); void c.chat.sendChat(); return true;`,
      [message, `You said "${message}"`]);
      // Read as the bubble showed it: a later line (a level reached) may replace it at once.
      const shown = await waitFor(() => driver.executeScript('return window.__gaps.shown !== null && window.__gaps.text;'),
        { what: `the answer to "${message}" in the bubble`, timeoutMs: 60000 });
      const measured = await inPage(driver, `await new Promise((r) => setTimeout(r, 1000));
        const ipc = window.__critterpalIpc;
        await ipc.post(JSON.stringify({ cmd: 'get_mouse_position', args: {}, key: ipc.key }));
        clearInterval(window.__gapTimer); return window.__gaps.max;`);
      return { shown, stall: measured };
    };
    try {
      // The sprite's start-up and its reactions to an answer cost the same for any answer: a short one first.
      await answer(null, 'settle');
      const short = await answer(null, 'a short one');
      const long = await answer(4 << 20, 'tell me more');
      assert.ok(long.shown.endsWith('…'), long.shown.slice(-20));
      assert.ok([...new Intl.Segmenter().segment(long.shown)].length <= 300, `${long.shown.length} characters shown`);
      assert.ok(long.stall < short.stall + 200,
        `the 4 MB answer stalled the page for ${long.stall} ms, a short one for ${short.stall} ms`);
    } finally {
      await svc.dev.setState({ chatReplyChars: null });
    }
  });
});
