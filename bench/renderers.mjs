// CPU and memory of the renderers against baselines, all programs running side by side in the same rounds, each
// on a blank page of the test build (no overlay, no pointer poll) and each side's drawn frames counted:
//   stacked runtime playing the sample idle clip   vs  a minimal page compositing the same clip with WebGL, decoded
//                                                   by the page as the runtime does, and from a hidden video;
//   WebM runtime playing the same clip              vs  the WebM clip in a plain video element;
//   runtime paused in an unmapped window            vs  a blank page in an unmapped window;
//   the 3D pet idling                               vs  the video sprite idling.
// Its media lie in the asset cache under the fixed names, so nothing is downloaded. CPU and PSS are summed over
// the program and its web processes.
// Usage: CRITTERPAL_BIN=build/test/critterpal node bench/renderers.mjs [ROUNDS] [SECONDS]  (needs node devservice/setup.mjs)
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, stopAll, xdotool } from '../tests/window/harness.mjs';
import { ensureSetup } from '../devservice/launch.mjs';
import { SPRITE, namespaceOf } from './cached-sprite.mjs';
import { decodedStackedScript, spriteBox, stackedScript, webmScript } from './minimal-webgl-page.mjs';
import { clipKitScript } from './clip-kit.mjs';
import { startProgram } from './bench-programs.mjs';
import { measureSideBySide, ratio } from './proc-tree.mjs';

const ROUNDS = Number(process.argv[2] ?? 5);
const SECONDS = Number(process.argv[3] ?? 6);
const WIDTH = 1280;
const HEIGHT = 800;

const PET = { glb: 'https://media.invalid/pets/bloop/base.glb', faceDir: '-x', animations: { idle: { url: 'https://media.invalid/pets/bloop/anim-idle.glb', clip: 'idle' } } };

// The 3D pet's files, in the asset cache where the renderer looks for them.
function seedPetFiles(folders, mediaDir) {
  const glbs = join(folders.appData, 'glb-cache');
  mkdirSync(glbs, { recursive: true });
  const gns = namespaceOf(PET.glb);
  copyFileSync(join(mediaDir, 'pets', 'bloop', 'base.glb'), join(glbs, `${gns}_base.glb`));
  copyFileSync(join(mediaDir, 'pets', 'bloop', 'anim-idle.glb'), join(glbs, `${gns}_idle.glb`));
}

// Page scripts: each mounts one thing into a full-window box, as the overlay does.
const MOUNT = `const box = document.createElement('div');
  box.style.cssText = 'position:fixed;inset:0;pointer-events:none;overflow:hidden';
  document.body.appendChild(box);`;
const runtime = (stacked, then = '') => `${MOUNT}
  const rt = new window.__critterpalPages.render.SpriteRuntime(box, { userScale: 0.7, stackedAlpha: ${stacked} });
  window.__bench = rt;
  await rt.load(${JSON.stringify(SPRITE)});
  rt.setPositionPx(0, -innerHeight / 2 + 100);
  Object.defineProperty(window, '__frames', { configurable: true, get: () => rt.presentedFrames() });
  ${then}`;
const box = spriteBox(WIDTH, HEIGHT);
const cached = (which) => `await window.__critterpalPages.engine.cachedFileUrl(arguments[1].${which})`;

const { media } = ensureSetup();
const PROGRAMS = {
  stacked: { script: runtime(true) },
  'minimal decoded': { script: decodedStackedScript(cached('stacked'), box, clipKitScript()) },
  'minimal stacked': { script: stackedScript(cached('stacked'), box) },
  webm: { script: runtime(false) },
  'minimal WebM': { script: webmScript(cached('webm'), box) },
  paused: { script: runtime(false, 'await new Promise((r) => setTimeout(r, 500)); rt.pausePlayback();'), unmapped: true },
  blank: { script: '', unmapped: true },
  pet: {
    seed: seedPetFiles,
    script: `${MOUNT}
      const pr = new (await window.__critterpalPages.render.loadPetRenderer())(box, {});
      window.__bench = pr;
      await pr.load(${JSON.stringify(PET)});
      pr.setPositionPx(0, -100);`,
  },
};

const display = await startDisplay({ width: WIDTH, height: HEIGHT });
try {
  const running = {};
  for (const [name, p] of Object.entries(PROGRAMS)) {
    running[name] = await startProgram(display, media, { page: '/setting-none', script: p.script, seed: p.seed, what: name });
    if (p.unmapped) await xdotool(display, ['windowunmap', '--sync', running[name].windowId]);
  }
  const { cpu, pss, wakeups, fps } = await measureSideBySide(
    Object.fromEntries(Object.entries(running).map(([n, p]) => [n, p.root])),
    { rounds: ROUNDS, seconds: SECONDS, frames: Object.fromEntries(Object.entries(running).map(([n, p]) => [n, p.frames])) });
  const frames = (a, b) => `, frames ${fps[a]?.toFixed(1)} vs ${fps[b]?.toFixed(1)} /s`;
  console.log(`ratio CPU stacked runtime/minimal WebGL page decoding the same way: ${ratio(cpu.stacked, cpu['minimal decoded'])} (aim <= 1.2)${frames('stacked', 'minimal decoded')}`);
  console.log(`ratio PSS stacked runtime/minimal WebGL page decoding the same way: ${ratio(pss.stacked, pss['minimal decoded'])}`);
  console.log(`ratio CPU stacked runtime/minimal WebGL page from a hidden video: ${ratio(cpu.stacked, cpu['minimal stacked'])}${frames('stacked', 'minimal stacked')}`);
  console.log(`ratio PSS stacked runtime/minimal WebGL page from a hidden video: ${ratio(pss.stacked, pss['minimal stacked'])}`);
  console.log(`ratio CPU WebM runtime/minimal WebM video: ${ratio(cpu.webm, cpu['minimal WebM'])} (aim <= 1.2)${frames('webm', 'minimal WebM')}`);
  console.log(`ratio PSS WebM runtime/minimal WebM video: ${ratio(pss.webm, pss['minimal WebM'])}`);
  console.log(`ratio CPU paused runtime, unmapped/blank page, unmapped: ${ratio(cpu.paused, cpu.blank)} (aim <= 2), `
    + `wake-ups ${wakeups.paused.toFixed(1)} vs ${wakeups.blank.toFixed(1)} /s`);
  console.log(`ratio PSS paused runtime/blank page: ${ratio(pss.paused, pss.blank)}`);
  console.log(`ratio CPU 3D pet/WebM video sprite: ${ratio(cpu.pet, cpu.webm)}`);
  console.log(`ratio PSS 3D pet/WebM video sprite: ${ratio(pss.pet, pss.webm)}`);
  for (const p of Object.values(running)) await p.stop();
} finally {
  await stopAll();
}
