// Start-up to the first sprite frame: the program with a cached sprite (stored sign-in, manifest and media, no
// service reachable) against a bare WebKitGTK window's first paint of a small local page, alternating in the same
// rounds. Both are timed from their process's start: the program until its overlay shows the sprite's first clip
// frame (the page the program loads by itself, watched through WebDriver without reloading it; a page that
// unloads meanwhile is watched again), the bare window until two frames after its page loaded.
// Usage (inside `unshare -n`, so no service on port 3300 answers):
//   CRITTERPAL_BIN=build/test/critterpal node bench/overlay-startup.mjs [ROUNDS]   (needs node devservice/setup.mjs)
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startDisplay, startKeyring, webdriver, waitFor, stopAll, paths, tempRoot, sleep } from '../tests/window/harness.mjs';
import { ensureSetup } from '../devservice/launch.mjs';
import { SIGNED_IN, runInPage, seededFolders } from './cached-sprite.mjs';

const ROUNDS = Number(process.argv[2] ?? 5);
const HZ = 100;
const POLL_MS = 10;
const BARE = process.env.CRITTERPAL_BARE_WEBVIEW ?? join(dirname(paths.binary), 'bench', 'bench_bare_webview');

// Wall-clock ms of a process's start, from its start tick since boot; the boot offset is taken once so both
// sides share its error.
const bootEpochMs = Date.now() - Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000;
const startedAtMs = (pid) => bootEpochMs + (Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[19]) * 1000) / HZ;
const childOf = (pid) => Number(readdirSync(`/proc/${pid}/task`).flatMap((t) => readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').split(' ').filter(Boolean))[0]);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The sprite's first clip frame is on screen once the runtime shows its first action.
const SHOWN = `const o = window.__critterpalOverlay, r = o && o.mainRenderer();
  const state = o ? o.snapshot().loadState : null;
  return { state, shown: !!(r && r.shownKey !== null && r.shownKey !== undefined) };`;

async function programRound(display, folders) {
  const wd = await webdriver({ display, folders });
  try {
    const started = startedAtMs(childOf(wd.driver.child.pid));
    const sessionAt = Date.now();
    for (;;) {
      const asked = Date.now();
      // A page that unloads under the script (the program's own first load replacing a blank view) is asked again.
      const seen = await wd.executeScript(SHOWN).catch(() => null);
      if (seen?.shown) return { total: (asked + Date.now()) / 2 - started, session: sessionAt - started };
      if (seen?.state === 'error' || seen?.state === 'needs-activation') throw new Error(`overlay: load state ${seen.state}`);
      if (Date.now() - sessionAt > 60000) throw new Error(`overlay: no sprite frame within 60 s (last seen ${JSON.stringify(seen)})`);
      await sleep(POLL_MS);
    }
  } finally {
    await wd.stop();
  }
}

function bareRound(display, page) {
  return new Promise((resolve, reject) => {
    const child = spawn(BARE, [page], { env: { ...display.env, CRITTERPAL_BENCH_FIRST_PAINT: '1' }, stdio: ['ignore', 'pipe', 'ignore'] });
    const started = startedAtMs(child.pid);
    let out = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    child.on('error', reject);
    child.on('exit', () => {
      const us = /^first-paint-us (\d+)/m.exec(out)?.[1];
      if (us) resolve(Number(us) / 1000 - started);
      else reject(new Error(`bare web view printed no first paint: ${out}`));
    });
  });
}

const { media } = ensureSetup();
const display = await startDisplay({ width: 1920, height: 1080 });
try {
  await startKeyring(display);
  const { folders } = seededFolders(media);
  const seeding = await webdriver({ display, folders });
  await seeding.navigate('critterpal://localhost/');
  await waitFor(() => seeding.executeScript('return !!(window.__critterpalPages && window.__critterpalPages.engine);'), { what: 'the page handles' });
  await runInPage(seeding, 'seeding', SIGNED_IN);
  await seeding.stop();
  const page = join(tempRoot('critterpal-bare-'), 'page.html');
  writeFileSync(page, '<!DOCTYPE html><html><head><title>bare</title></head><body></body></html>');
  const program = [], session = [], bare = [];
  for (let round = 0; round < ROUNDS; round++) {
    const { total, session: before } = await programRound(display, folders);
    program.push(total);
    session.push(before);
    bare.push(await bareRound(display, `file://${page}`));
  }
  const p = median(program), b = median(bare);
  console.log(`start-up, median of ${ROUNDS}: overlay's first sprite frame ${p.toFixed(0)} ms, bare web view's first paint ${b.toFixed(0)} ms`);
  console.log(`  of the overlay's, until the WebDriver session was up: ${median(session).toFixed(0)} ms`);
  console.log(`  overlay rounds ${program.map((x) => x.toFixed(0)).join(' ')}; bare rounds ${bare.map((x) => x.toFixed(0)).join(' ')}`);
  console.log(`ratio overlay first sprite frame/bare first paint: ${(p / b).toFixed(2)} (aim <= 1.5)`);
} finally {
  await stopAll();
}
