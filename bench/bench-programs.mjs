// The programs the overlay benchmarks run side by side: the test build driven by WebDriver or started as a user
// starts it, and a bare WebKitGTK window (bench_bare_webview) for the baselines. Each gives the root of its process
// tree to measure and, where it can, a way to read how many frames it has drawn.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { webdriver, waitFor, findWindow, xdotool, paths, tempRoot, startProcess, launchProgram, geometry, pixelsIn, colorClose }
  from '../tests/window/harness.mjs';
import { SIGNED_IN, runInPage, seededFolders } from './cached-sprite.mjs';
import { children, tree } from './proc-tree.mjs';

const BARE = process.env.CRITTERPAL_BARE_WEBVIEW ?? join(dirname(paths.binary), 'bench', 'bench_bare_webview');
const DAMAGE_FRAMES = process.env.CRITTERPAL_DAMAGE_FRAMES ?? join(dirname(paths.binary), 'bench', 'bench_damage_frames');

/** A reader of how many frames window `windowId` has presented, counted by the X server's damage reports. */
export async function damageFrames(display, windowId, what) {
  const entry = startProcess(DAMAGE_FRAMES, [String(windowId)], { env: display.env, stdio: ['pipe', 'pipe', 'pipe'], name: `${what}: frame counter` });
  await waitFor(() => {
    if (entry.exited) throw new Error(`${what}: the frame counter exited: ${entry.stderr}`);
    return entry.stdout.startsWith('ready\n');
  }, { what: `${what}: the frame counter` });
  return () => {
    const seen = entry.stdout.length;
    entry.child.stdin.write('\n');
    return waitFor(() => {
      const m = /^frames (\d+)$/m.exec(entry.stdout.slice(seen));
      return m ? Number(m[1]) : null;
    }, { timeoutMs: 10000, intervalMs: 20, what: `${what}: its frame count` });
  };
}

const READY = 'const el = document.querySelector("[data-load-state]"); return el ? el.dataset.loadState : null;';

/**
 * The program under a driver, on its overlay page showing the activation pill, or on `page` with `script` run on it
 * (arguments[1] the cached clips' relative paths). `seed(folders, media)`: puts more files in its folders before it
 * starts. A sprite is measured without a driver: `startUserProgram`.
 */
export async function startProgram(display, media, { page, script, seed, what }) {
  const { folders, clipPath, webmPath } = seededFolders(media);
  seed?.(folders, media);
  const wd = await webdriver({ display, folders });
  const handles = () => waitFor(() => wd.executeScript('return !!(window.__critterpalPages && window.__critterpalPages.engine);'),
    { what: `${what}: the page handles` });
  // A page of its own is loaded straight away: leaving the overlay's page while its pill polls the host left that
  // poll running in some runs under the driver.
  await wd.navigate(`critterpal://localhost${page ?? '/'}`);
  await handles();
  if (page) {
    await runInPage(wd, what, script ?? '', { stacked: clipPath, webm: webmPath });
  } else {
    await waitFor(async () => (await wd.executeScript(READY)) === 'needs-activation', { timeoutMs: 60000, what: `${what}: the pill` });
  }
  const program = children(wd.driver.child.pid)[0];
  const windowId = await findWindow({ display, pid: program, role: 'main', timeoutMs: 30000 });
  return {
    // The program and its web processes, without the driver that controls it.
    root: program,
    windowId,
    wd,
    frames: () => wd.executeScript(`const r = window.__critterpalOverlay && window.__critterpalOverlay.mainRenderer();
      return r && r.presentedFrames ? r.presentedFrames() : (window.__frames | 0);`),
    stop: () => wd.stop(),
  };
}

/** Stores a sign-in and `manifest` as the selected sprite in `folders` through one driver session, then ends it. */
export async function seedSignIn(display, folders, manifest) {
  const wd = await webdriver({ display, folders });
  try {
    await wd.navigate('critterpal://localhost/');
    await waitFor(() => wd.executeScript('return !!(window.__critterpalPages && window.__critterpalPages.engine);'),
      { what: 'the page handles' });
    await runInPage(wd, 'seeding', SIGNED_IN, null, manifest);
  } finally {
    await wd.stop();
  }
}

// Whether anything but the display's background shows anywhere on it.
async function drawsOnScreen(display) {
  const shot = await pixelsIn(display, { x: 0, y: 0, width: display.width, height: display.height });
  for (let y = 0; y < shot.height; y += 2) {
    for (let x = 0; x < shot.width; x += 2) if (!colorClose(shot.at(x, y), display.background, 8)) return true;
  }
  return false;
}

/**
 * The program as a user starts it, with no driver attached: a driver's session keeps memory of its own in the web
 * process. `manifest`: signed in with this sprite (seeded beforehand), ready once it logs its first clip shown;
 * without one, ready once the activation pill shows on the otherwise empty display. `hide`: then "Hide for 15 min"
 * is chosen from its tray icon on `tray` (the newest icon there, so start it before the next program). `check()`
 * throws unless the window is still as it was left and its web processes are the same ones.
 */
export async function startUserProgram(display, media, { manifest, hide = false, tray, what }) {
  const { folders } = seededFolders(media);
  if (manifest) await seedSignIn(display, folders, manifest);
  const icons = tray.registrations().length;
  const program = launchProgram({ display, folders });
  const windowId = await findWindow({ display, pid: program.pid, role: 'main', timeoutMs: 30000 });
  await tray.waitRegistered(icons + 1, program);
  if (manifest) {
    await waitFor(() => /sprite runtime ready/.test(program.output().stdout) || null, { timeoutMs: 60000, what: `${what}: the sprite ready` });
  } else {
    await waitFor(() => drawsOnScreen(display), { timeoutMs: 60000, what: `${what}: the pill on screen` });
  }
  if (hide) {
    await tray.click('Hide for 15 min');
    await waitFor(async () => (await geometry(display, windowId)).mapState !== 'IsViewable', { what: `${what}: the window hidden` });
  }
  const mapState = (await geometry(display, windowId)).mapState;
  const processes = tree(program.pid).join(' ');
  return {
    root: program.pid,
    windowId,
    check: async () => {
      const now = (await geometry(display, windowId)).mapState;
      if (now !== mapState) throw new Error(`${what}: the window went from ${mapState} to ${now}`);
      const running = tree(program.pid).join(' ');
      if (running !== processes) throw new Error(`${what}: its processes changed (${processes} -> ${running})`);
      return `${what}: window ${now} throughout, the same processes (${processes})`;
    },
    stop: () => program.stop(),
  };
}

/**
 * A bare WebKitGTK window covering the display, transparent like the overlay, showing `html`. `unmapped`: true unmaps
 * it at once, before it has drawn; 'after drawing' once its page counts a frame drawn (`window.__frames`), as a
 * window that was seen and is then hidden. `damageTracking`: WebKit recomposites only what a frame changed; `shape`
 * ({x, y, width, height}): the window is drawn inside that box only. `size` ('WxH') and `at` ({x, y}) give a window
 * smaller than the display and its place.
 */
export async function startBare(display, html, { unmapped = false, damageTracking = false, shape = null, size = null, at = null, what = 'bare web view' } = {}) {
  const file = join(tempRoot('critterpal-bare-'), 'page.html');
  writeFileSync(file, html);
  const variant = [...(damageTracking ? ['--damage-tracking'] : []),
    ...(shape ? ['--shape', `${shape.x},${shape.y},${shape.width},${shape.height}`] : [])];
  if (at) variant.push('--at', `${at.x},${at.y}`);
  const entry = startProcess(BARE, ['--transparent', '--size', size ?? `${display.width}x${display.height}`, ...variant, `file://${file}`],
    { env: display.env, name: what });
  const windowId = await findWindow({ display, pid: entry.child.pid, timeoutMs: 30000 });
  const frames = () => {
    const seen = entry.stdout.length;
    process.kill(entry.child.pid, 'SIGUSR2');
    return waitFor(() => {
      const m = /^frames (-?\d+)$/m.exec(entry.stdout.slice(seen));
      return m ? Number(m[1]) : null;
    }, { timeoutMs: 10000, intervalMs: 20, what: `${what}: its frame count` });
  };
  if (unmapped === 'after drawing') await waitFor(async () => (await frames()) > 0, { timeoutMs: 30000, what: `${what}: a first frame` });
  if (unmapped) await xdotool(display, ['windowunmap', '--sync', windowId]);
  return { root: entry.child.pid, windowId, frames, stop: () => entry.stop() };
}

/** A page body as a data: URL, for a bare page that fetches its clip without file access. */
export const dataUrl = (bytes, type) => `data:${type};base64,${Buffer.from(bytes).toString('base64')}`;
