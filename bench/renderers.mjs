// CPU and memory of the renderers against baselines, all programs running side by side in the same rounds:
//   stacked runtime playing the sample idle clip  vs  a minimal page compositing the same clip with WebGL;
//   runtime paused in an unmapped window           vs  the static overlay page in an unmapped window;
//   the 3D pet idling                              vs  the video sprite idling.
// Each program is the test build driven by WebDriver; its media lie in its asset cache under the fixed names,
// so nothing is downloaded. CPU and PSS are summed over the whole process tree (driver, program, web processes).
// Usage: CRITTERPAL_BIN=build/test/critterpal node bench/renderers.mjs [ROUNDS] [SECONDS]  (needs node devservice/setup.mjs)
import { minimalStackedPage } from './minimal-webgl-page.mjs';
import { children, measureSideBySide, ratio } from './proc-tree.mjs';
import { copyFileSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, webdriver, waitFor, stopAll, findWindow, xdotool } from '../tests/window/harness.mjs';
import { ensureSetup } from '../devservice/launch.mjs';
import { SPRITE, namespaceOf, seededFolders as seededSpriteFolders } from './cached-sprite.mjs';

const ROUNDS = Number(process.argv[2] ?? 5);
const SECONDS = Number(process.argv[3] ?? 6);
const SETTLE_MS = 8000;

const PET = { glb: 'https://media.invalid/pets/bloop/base.glb', faceDir: '-x', animations: { idle: { url: 'https://media.invalid/pets/bloop/anim-idle.glb', clip: 'idle' } } };

// Folders whose asset caches already hold the sample files under the names the renderers ask for.
function seededFolders(mediaDir) {
  const seeded = seededSpriteFolders(mediaDir);
  const glbs = join(seeded.folders.appData, 'glb-cache');
  mkdirSync(glbs, { recursive: true });
  const gns = namespaceOf(PET.glb);
  copyFileSync(join(mediaDir, 'pets', 'bloop', 'base.glb'), join(glbs, `${gns}_base.glb`));
  copyFileSync(join(mediaDir, 'pets', 'bloop', 'anim-idle.glb'), join(glbs, `${gns}_idle.glb`));
  return seeded;
}


// Page scripts: each mounts one thing into a full-window box and reports when it shows.
const MOUNT = `const box = document.createElement('div');
  box.style.cssText = 'position:fixed;inset:0;pointer-events:none;overflow:hidden';
  document.body.appendChild(box);`;
const SCRIPTS = {
  runtime: `${MOUNT}
    const rt = new window.__critterpalPages.render.SpriteRuntime(box, { stackedAlpha: true });
    window.__bench = rt;
    await rt.load(arguments[0]);
    rt.setPositionPx(0, -100);`,
  minimal: minimalStackedPage('innerHeight / 2 + 100 - 260'),
  paused: `${MOUNT}
    const rt = new window.__critterpalPages.render.SpriteRuntime(box, { stackedAlpha: true });
    window.__bench = rt;
    await rt.load(arguments[0]);
    rt.setPositionPx(0, -100);
    await new Promise((r) => setTimeout(r, 500));
    rt.pausePlayback();`,
  static: '',
  pet: `${MOUNT}
    const pr = new window.__critterpalPages.render.PetRenderer(box, {});
    window.__bench = pr;
    await pr.load(arguments[2]);
    pr.setPositionPx(0, -100);`,
};
const UNMAPPED = new Set(['paused', 'static']);

const { media } = ensureSetup();
const display = await startDisplay({});
try {
  const programs = {};
  for (const [name, script] of Object.entries(SCRIPTS)) {
    const { folders, clipPath } = seededFolders(media);
    const wd = await webdriver({ display, folders });
    await wd.navigate('critterpal://localhost/');
    await waitFor(() => wd.executeScript('return !!(window.__critterpalPages && window.__critterpalPages.render);'), { what: `${name}: the render handles` });
    const reply = await wd.executeAsyncScript(`const done = arguments[arguments.length - 1];
      (async () => { ${script} })().then(() => done('ok'), (e) => done('error: ' + e));`, [SPRITE, clipPath, PET]);
    if (reply !== 'ok') throw new Error(`${name}: ${reply}`);
    const root = wd.driver.child.pid;
    const program = children(root)[0];
    const windowId = await findWindow({ display, pid: program, role: 'main', timeoutMs: 30000 });
    if (UNMAPPED.has(name)) await xdotool(display, ['windowunmap', '--sync', windowId]);
    programs[name] = { wd, root };
  }
  const { cpu, pss } = await measureSideBySide(Object.fromEntries(Object.entries(programs).map(([n, p]) => [n, p.root])),
    { rounds: ROUNDS, seconds: SECONDS, settleMs: SETTLE_MS });
  console.log(`ratio CPU stacked runtime/minimal WebGL page: ${ratio(cpu.runtime, cpu.minimal)} (aim <= 1.2)`);
  console.log(`ratio PSS stacked runtime/minimal WebGL page: ${ratio(pss.runtime, pss.minimal)}`);
  console.log(`ratio CPU paused runtime, unmapped/static page, unmapped: ${ratio(cpu.paused, cpu.static)} (aim <= 2)`);
  console.log(`ratio PSS paused runtime/static page: ${ratio(pss.paused, pss.static)}`);
  console.log(`ratio CPU 3D pet/video sprite: ${ratio(cpu.pet, cpu.runtime)}`);
  console.log(`ratio PSS 3D pet/video sprite: ${ratio(pss.pet, pss.runtime)}`);
  for (const p of Object.values(programs)) await p.wd.stop();
} finally {
  await stopAll();
}
