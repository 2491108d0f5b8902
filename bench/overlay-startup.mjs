// Start-up to the first sprite frame: the program with a cached sprite (stored sign-in, manifest and media, no
// service reachable) against a bare WebKitGTK window's first paint of a small local page, alternating in the same
// rounds. Both are timed from their process's start and run as a user starts them, with no driver attached: the
// program until it logs that the sprite runtime is ready (its first clip shown), the bare window until two frames
// after its page loaded. The sign-in is stored once beforehand through WebDriver.
// Usage (inside `unshare -n`, so no service on port 3300 answers):
//   CRITTERPAL_BIN=build/test/critterpal node bench/overlay-startup.mjs [ROUNDS]   (needs node devservice/setup.mjs)
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startDisplay, startKeyring, waitFor, stopAll, paths, tempRoot, launchProgram } from '../tests/window/harness.mjs';
import { ensureSetup } from '../devservice/launch.mjs';
import { SPRITE, seededFolders } from './cached-sprite.mjs';
import { seedSignIn } from './bench-programs.mjs';

const ROUNDS = Number(process.argv[2] ?? 5);
const HZ = 100;
const BARE = process.env.CRITTERPAL_BARE_WEBVIEW ?? join(dirname(paths.binary), 'bench', 'bench_bare_webview');

// Wall-clock ms of a process's start, from its start tick since boot; the boot offset is taken once so both
// sides share its error.
const bootEpochMs = Date.now() - Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000;
const startedAtMs = (pid) => bootEpochMs + (Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[19]) * 1000) / HZ;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The program's own log line once its sprite shows the first clip; it is written to standard output at once.
const READY = /sprite runtime ready/;

async function programRound(display, folders) {
  const program = launchProgram({ display, folders });
  try {
    const started = startedAtMs(program.pid);
    const at = await waitFor(() => {
      const { stdout } = program.output();
      if (/manifest load failed|sprite load failed/.test(stdout)) throw new Error(`overlay: ${stdout.slice(-2000)}`);
      return READY.test(stdout) ? Date.now() : null;
    }, { timeoutMs: 60000, intervalMs: 5, what: 'the overlay\'s sprite runtime ready' });
    return at - started;
  } finally {
    await program.stop();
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
  await seedSignIn(display, folders, SPRITE);
  const page = join(tempRoot('critterpal-bare-'), 'page.html');
  writeFileSync(page, '<!DOCTYPE html><html><head><title>bare</title></head><body></body></html>');
  const program = [], bare = [];
  for (let round = 0; round < ROUNDS; round++) {
    program.push(await programRound(display, folders));
    bare.push(await bareRound(display, `file://${page}`));
  }
  const p = median(program), b = median(bare);
  console.log(`start-up, median of ${ROUNDS}: overlay's first sprite frame ${p.toFixed(0)} ms, bare web view's first paint ${b.toFixed(0)} ms`);
  console.log(`  overlay rounds ${program.map((x) => x.toFixed(0)).join(' ')}; bare rounds ${bare.map((x) => x.toFixed(0)).join(' ')}`);
  console.log(`ratio overlay first sprite frame/bare first paint: ${(p / b).toFixed(2)} (aim <= 1.5)`);
} finally {
  await stopAll();
}
