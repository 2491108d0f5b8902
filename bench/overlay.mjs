// The overall cost of the overlay, all programs side by side in the same rounds:
//   the program showing the sample sprite idling (pointer loop running)  vs  a minimal page compositing the same
//   clip with WebGL that asks the host for the pointer every 60 ms;
//   the program hidden for 15 minutes                                     vs  the static page in an unmapped window.
// The sprite comes the way a user's does without the service: a stored token, the selected sprite's stored
// manifest and its media in the asset cache, so nothing is downloaded. CPU and PSS are summed over each tree.
// Usage (inside `unshare -n`, so no service on port 3300 answers):
//   CRITTERPAL_BIN=build/test/critterpal node bench/overlay.mjs [ROUNDS] [SECONDS]   (needs node devservice/setup.mjs)
import { minimalStackedPage } from './minimal-webgl-page.mjs';
import { children, measureSideBySide, ratio } from './proc-tree.mjs';
import { readFileSync, readdirSync } from 'node:fs';
import { startDisplay, startKeyring, webdriver, waitFor, stopAll, findWindow, xdotool } from '../tests/window/harness.mjs';
import { ensureSetup } from '../devservice/launch.mjs';
import { SIGNED_IN, runInPage, seededFolders } from './cached-sprite.mjs';

const ROUNDS = Number(process.argv[2] ?? 5);
const SECONDS = Number(process.argv[3] ?? 6);
const SETTLE_MS = 8000;


const POLL = `const ask = () => window.__critterpalIpc.post(JSON.stringify({ cmd: 'get_mouse_position', args: {},
    key: window.__critterpalIpc.key })).then(() => setTimeout(ask, 60));
  ask();`;
const MINIMAL = `${minimalStackedPage('innerHeight - 360')}
  ${POLL}`;

// name: [page, script before, reload into the overlay, script after, unmapped]
const PROGRAMS = {
  overlay: { path: '/', before: SIGNED_IN, reload: true },
  baseline: { path: '/setting-none', before: MINIMAL },
  hidden: { path: '/', before: SIGNED_IN, reload: true, after: 'window.__critterpalOverlay.hideFor15Min();' },
  static: { path: '/setting-none', before: '', unmapped: true },
};

const run = (wd, name, script) => runInPage(wd, name, script, seeded.get(name));

const seeded = new Map();
const { media } = ensureSetup();
const display = await startDisplay({});
try {
  await startKeyring(display);
  const programs = {};
  for (const [name, p] of Object.entries(PROGRAMS)) {
    const { folders, clipPath } = seededFolders(media);
    seeded.set(name, clipPath);
    const wd = await webdriver({ display, folders });
    await wd.navigate(`critterpal://localhost${p.path}`);
    await waitFor(() => wd.executeScript('return !!(window.__critterpalPages && window.__critterpalPages.engine);'), { what: `${name}: the page handles` });
    await run(wd, name, p.before);
    if (p.reload) {
      await wd.navigate('critterpal://localhost/');
      await waitFor(() => wd.executeScript('const el = document.querySelector("[data-load-state]"); return el && el.dataset.loadState === "ready";'),
        { timeoutMs: 30000, what: `${name}: the sprite ready` });
    }
    const root = wd.driver.child.pid;
    const program = children(root)[0];
    const windowId = await findWindow({ display, pid: program, role: 'main', timeoutMs: 30000 });
    if (p.after) await run(wd, name, p.after);
    if (p.unmapped) await xdotool(display, ['windowunmap', '--sync', windowId]);
    programs[name] = { wd, root };
  }
  const { cpu, pss } = await measureSideBySide(Object.fromEntries(Object.entries(programs).map(([n, p]) => [n, p.root])),
    { rounds: ROUNDS, seconds: SECONDS, settleMs: SETTLE_MS });
  console.log(`ratio CPU overlay with the sprite/minimal WebGL page with a 60 ms poll: ${ratio(cpu.overlay, cpu.baseline)} (aim <= 1.2)`);
  console.log(`ratio PSS overlay with the sprite/minimal WebGL page with a 60 ms poll: ${ratio(pss.overlay, pss.baseline)} (aim <= 1.15)`);
  console.log(`ratio CPU overlay hidden for 15 minutes/static page, unmapped: ${ratio(cpu.hidden, cpu.static)} (aim <= 2)`);
  for (const p of Object.values(programs)) await p.wd.stop();
} finally {
  await stopAll();
}
