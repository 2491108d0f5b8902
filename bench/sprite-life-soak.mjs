// The sample sprite's normal life under CPU load, with a click on it every 10 s, for a long stretch: how often the
// page hangs (stops answering) or its clip freezes, how often the sprite's box stands still on screen for over 2 s
// (counted from the X server's damage reports on that box, not from what the page says), how often the host's
// watchdog ends the page, and what the program costs meanwhile. One clip path per run:
//   stacked          the stacked-alpha MP4 clips decoded by the page and composited by WebGL (what the program uses here)
//   stacked-element  the same clips played by two video elements, composited by WebGL (the earlier path)
//   webm             the WebM clips with an alpha channel, shown by the video elements themselves
//   default  whatever the program picks by itself
// A hung page is ended and the program started again (counted); the run goes on until its time is up.
// Run it pinned, with the load on the same cores (two busy loops per core unless told), inside a private network
// namespace (the service takes 3300):
//   taskset -c 4,5 unshare -n bash -c 'ip link set lo up && CRITTERPAL_BIN=build/test/critterpal \
//     node bench/sprite-life-soak.mjs default 30'        [PATH] [MINUTES] [BUSY LOOPS]
import { spawn, spawnSync } from 'node:child_process';
import { appendFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { dirname, join } from 'node:path';
import {
  startDisplay, startKeyring, webdriver, makeFolders, tempRoot, waitFor, withTimeout, click, sleep, findWindow, geometry,
  startProcess, paths,
} from '../tests/window/harness.mjs';
import { startDevService } from '../devservice/launch.mjs';
import { children, tree, treePss, treeTicks } from './proc-tree.mjs';

const PATH = process.argv[2] ?? 'default';
const MINUTES = Number(process.argv[3] ?? 30);
const BUSY = Number(process.argv[4] ?? 2 * availableParallelism());
const CLICK_EVERY_MS = 10000;
// A stretch of the sprite's box without a frame on screen longer than this is a still one.
const STILL_MS = 2000;
const DAMAGE_FRAMES = process.env.CRITTERPAL_DAMAGE_FRAMES ?? join(dirname(paths.binary), 'bench', 'bench_damage_frames');
// A probe unanswered after SLOW_AFTER_MS is waited for up to HUNG_AFTER_MS; a page silent that long is hung
// (the stuck pipelines seen here never came back), one that answers in between was only slow.
const SLOW_AFTER_MS = 20000;
const HUNG_AFTER_MS = 120000;
// A shown clip whose frame count has not moved for this long (page answering, sprite not paused) is frozen.
const FROZEN_AFTER_MS = 20000;
const HZ = 100;
const LOG = process.env.CRITTERPAL_SOAK_LOG ?? join(tempRoot('critterpal-soak-'), `soak-${PATH}.jsonl`);

if (!['stacked', 'stacked-element', 'webm', 'default'].includes(PATH)) {
  throw new Error(`unknown clip path ${PATH}: stacked, stacked-element, webm or default`);
}

const note = (record) => {
  const line = JSON.stringify({ at: new Date().toISOString(), ...record });
  appendFileSync(LOG, `${line}\n`);
  console.log(line);
};

// What the page shows now: the sprite's box, its action, and how many frames the clip on screen has presented.
const PROBE = `const o = window.__critterpalOverlay, r = o && o.mainRenderer();
  if (!r || o.snapshot().loadState !== 'ready') return { ready: false };
  const q = r.presentedFrames ? r.presentedFrames() : null;
  const v = r.videos ? r.videos[r.activeIdx] : null;
  const shown = q ?? (v && v.getVideoPlaybackQuality ? v.getVideoPlaybackQuality().totalVideoFrames : null);
  return { ready: true, rect: r.getScreenRect(), action: r.current, shownKey: r.shownKey, swaps: r.playSeq,
    frames: shown, paused: o.snapshot().hidden || o.snapshot().mode === 'paused',
    state: o.behaviorController() ? o.behaviorController().getState() : null };`;

// With CRITTERPAL_SOAK_TRACE set, every media event of the page's videos goes to the host's log, so the program's
// output shows what the media stack was last asked to do before a hang (it adds a host call per event).
const TRACE_MEDIA = `if (!window.__soakTrace) {
    window.__soakTrace = true;
    const ids = new WeakMap(); let next = 0;
    const log = (message) => window.__critterpalIpc.post(JSON.stringify({ cmd: 'plugin:log|log',
      args: { level: 3, message }, key: window.__critterpalIpc.key }));
    const events = ['loadstart', 'loadeddata', 'playing', 'pause', 'seeking', 'seeked', 'ended', 'emptied', 'error', 'waiting', 'stalled'];
    const watch = (v) => {
      if (ids.has(v)) return;
      ids.set(v, ++next);
      for (const e of events) v.addEventListener(e, () => log('media ' + ids.get(v) + ' ' + e + ' t=' + v.currentTime.toFixed(2)
        + ' src=' + String(v.getAttribute('src') || '').slice(-8)));
    };
    const scan = () => document.querySelectorAll('video').forEach(watch);
    scan();
    new MutationObserver(scan).observe(document.body, { childList: true, subtree: true });
  }`;

const CHOOSE_PATH = `const done = arguments[arguments.length - 1];
  const render = window.__critterpalPages.render, o = window.__critterpalOverlay;
  (async () => {
    if (!render.setClipPath) throw new Error('this build has no clip path switch');
    render.setClipPath(arguments[0]);
    await o.mountSprite(await window.__critterpalPages.engine.resolveActiveSprite());
  })().then(() => done('ok'), (e) => done('error: ' + e));`;

function startLoad(n) {
  const loops = [];
  for (let i = 0; i < n; i++) loops.push(spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }));
  return loops;
}

const folders = makeFolders();
mkdirSync(folders.appConfig, { recursive: true });
writeFileSync(join(folders.appConfig, 'settings.json'), JSON.stringify({ app: {} }, null, 2));

async function session(display, svc, first) {
  const wd = await webdriver({ display, folders });
  await wd.navigate('critterpal://localhost/');
  await waitFor(() => wd.executeScript('return !!window.__critterpalOverlay && !!window.__critterpalPages;'),
    { timeoutMs: 90000, what: 'the overlay page with its test handles' });
  if (first) {
    const { email, password } = svc.credentials;
    const reply = await wd.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const e = window.__critterpalPages.engine;
      e.signInWithPassword(arguments[0], arguments[1]).then(() => e.setSelectedSpriteId('pip')).then(() => done('ok'), (x) => done(String(x)));`,
    [email, password]);
    if (reply !== 'ok') throw new Error(`sign-in: ${reply}`);
    await wd.navigate('critterpal://localhost/');
  }
  await waitFor(async () => (await wd.executeScript(PROBE))?.ready, { timeoutMs: 120000, what: 'the sprite ready' });
  if (PATH !== 'default') {
    const reply = await wd.executeAsyncScript(CHOOSE_PATH, [PATH]);
    if (reply !== 'ok') throw new Error(`clip path ${PATH}: ${reply}`);
    await waitFor(async () => (await wd.executeScript(PROBE))?.ready, { timeoutMs: 120000, what: `the sprite ready on ${PATH}` });
  }
  if (process.env.CRITTERPAL_SOAK_TRACE) await wd.executeScript(TRACE_MEDIA);
  const program = children(wd.driver.child.pid)[0];
  const windowId = await findWindow({ display, pid: program, role: 'main', timeoutMs: 60000 });
  const origin = await geometry(display, windowId);
  return { wd, program, screen: await screenStills(display, windowId, origin) };
}

// The X server's view of the sprite's box on the overlay window: its still stretches over STILL_MS, and the longest.
async function screenStills(display, windowId, origin) {
  const entry = startProcess(DAMAGE_FRAMES, [String(windowId), String(STILL_MS)],
    { env: display.env, stdio: ['pipe', 'pipe', 'pipe'], name: 'the sprite box\'s frame counter' });
  await waitFor(() => {
    if (entry.exited) throw new Error(`the frame counter exited: ${entry.stderr}`);
    return entry.stdout.startsWith('ready\n');
  }, { what: 'the frame counter' });
  return {
    // The box on screen, as the page last placed it.
    follow: (rect) => entry.child.stdin.write(`box ${Math.round(rect.x - origin.x)} ${Math.round(rect.y - origin.y)} `
      + `${Math.ceil(rect.width)} ${Math.ceil(rect.height)}\n`),
    read: async () => {
      const seen = entry.stdout.length;
      entry.child.stdin.write('stills\n');
      const reply = await waitFor(() => /^stills (\d+) (\d+)$/m.exec(entry.stdout.slice(seen)),
        { timeoutMs: 30000, intervalMs: 50, what: 'the still stretches' });
      return { stills: Number(reply[1]), longest: Number(reply[2]) };
    },
    stop: () => entry.child.kill('SIGKILL'),
  };
}

// The web process's threads as gdb sees them, kept beside the log: where a hung page waits.
function backtrace(program, tag) {
  const web = tree(program).find((pid) => {
    try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces'; } catch { return false; }
  });
  if (!web) return null;
  const file = join(dirname(LOG), `hang-${PATH}-${tag}.txt`);
  const r = spawnSync('gdb', ['-p', String(web), '-batch', '-ex', 'thread apply all bt 25', '-ex', 'thread 1', '-ex', 'bt -40'],
    { encoding: 'utf8', timeout: 90000 });
  writeFileSync(file, `${r.stdout ?? ''}\n${r.stderr ?? ''}`);
  return file;
}

// The end of what the program wrote (its log, with the media trace), kept beside the log.
function programOutput(s, tag) {
  const file = join(dirname(LOG), `hang-${PATH}-${tag}-log.txt`);
  writeFileSync(file, s.wd.driver.stdout.slice(-20000));
  return file;
}

// The still stretches a session's box had, added to the run's.
async function countStills(s, totals) {
  const seen = await s.screen.read().catch(() => null);
  s.screen.stop();
  if (!seen) return;
  totals.stills += seen.stills;
  totals.longest = Math.max(totals.longest, seen.longest);
}

// The program's own log: how often its watchdog ended a page, and how often it waited for a busy one.
function watchdogLines() {
  const file = join(folders.appConfig, 'CritterPal.log');
  const text = existsSync(file) ? readFileSync(file, 'utf8') : '';
  const count = (pattern) => text.split('\n').filter((line) => pattern.test(line)).length;
  return { ends: count(/sent nothing for \d+ s; ending its web process/), waits: count(/but its web process runs: waiting longer/) };
}

// Ends a session whose page no longer answers: the driver and the program's whole group go.
async function abandon(s) {
  for (const pid of [s.program, s.wd.driver.child.pid]) {
    try { process.kill(-pid, 'SIGKILL'); } catch { /* its group may be the driver's */ }
    try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
  }
  await withTimeout(s.wd.stop().catch(() => {}), 10000, () => {});
}

const loads = startLoad(BUSY);
process.on('exit', () => { for (const l of loads) l.kill('SIGKILL'); });
let display, svc;
try {
  display = await startDisplay({ width: 1920, height: 1080 });
  await startKeyring(display);
  svc = await startDevService({ port: 3300, runDir: tempRoot('critterpal-devservice-') });
  note({ event: 'start', path: PATH, minutes: MINUTES, busy: BUSY, log: LOG });
  const endAt = Date.now() + MINUTES * 60000;
  let hangs = 0, slow = 0, frozen = 0, restarts = 0, clicks = 0, swaps = 0, sessionSwaps = 0;
  const screen = { stills: 0, longest: 0 };
  let lastProgress = Date.now();
  // Frames the sprite put on screen, over the stretches between progress notes (a restart starts a new count).
  let framesShown = 0, framesAt = null;
  let ticks = 0, measuredMs = 0;
  const pss = [];
  let s = await session(display, svc, true);
  let t0 = treeTicks(s.program), m0 = Date.now();
  let lastFrames = null, framesMovedAt = Date.now(), frozenNoted = false;
  while (Date.now() < endAt) {
    const asked = Date.now();
    const pending = s.wd.executeScript(PROBE).catch((e) => ({ failed: String(e) }));
    let probe = await withTimeout(pending, SLOW_AFTER_MS, () => null);
    if (probe === null) {
      probe = await withTimeout(pending, HUNG_AFTER_MS - SLOW_AFTER_MS, () => null);
      if (probe !== null && !probe.failed) {
        slow += 1;
        note({ event: 'slow', ms: Date.now() - asked });
      }
    }
    // The driver gives up on a request itself after 90 s: unanswered that long is hung all the same.
    const hung = probe === null || (probe.failed !== undefined && Date.now() - asked >= SLOW_AFTER_MS);
    if (hung || probe.failed) {
      ticks += treeTicks(s.program) - t0;
      measuredMs += Date.now() - m0;
      swaps += sessionSwaps;
      hangs += hung ? 1 : 0;
      const stacks = hung ? backtrace(s.program, hangs) : null;
      const output = hung ? programOutput(s, hangs) : null;
      note({ event: hung ? 'hang' : 'probe-failed', detail: probe?.failed?.slice(0, 300), lastFrames, stacks, output });
      await countStills(s, screen);
      await abandon(s);
      restarts += 1;
      s = await session(display, svc, false);
      t0 = treeTicks(s.program); m0 = Date.now();
      lastFrames = null; framesMovedAt = Date.now(); frozenNoted = false; sessionSwaps = 0; framesAt = null;
      continue;
    }
    if (probe.ready) {
      sessionSwaps = probe.swaps;
      if (typeof probe.frames === 'number') {
        if (framesAt !== null && probe.frames >= framesAt) framesShown += probe.frames - framesAt;
        framesAt = probe.frames;
      }
      if (probe.frames !== lastFrames || probe.paused) {
        lastFrames = probe.frames;
        framesMovedAt = Date.now();
        frozenNoted = false;
      } else if (!frozenNoted && Date.now() - framesMovedAt > FROZEN_AFTER_MS) {
        frozen += 1;
        frozenNoted = true;
        note({ event: 'frozen', action: probe.action, shownKey: probe.shownKey, frames: probe.frames, state: probe.state });
      }
      const r = probe.rect;
      if (r) s.screen.follow(r);
      if (r) {
        await click(display, Math.round(r.centerX), Math.round(r.y + r.height * 0.6)).catch(() => {});
        clicks += 1;
      }
    }
    if (Date.now() - lastProgress >= 300000) {
      const fps = framesShown / ((Date.now() - lastProgress) / 1000);
      framesShown = 0;
      lastProgress = Date.now();
      pss.push(treePss(s.program) / 1024);
      const cpu = (100 * (treeTicks(s.program) - t0)) / HZ / ((Date.now() - m0) / 1000);
      const now = await s.screen.read().catch(() => ({ stills: 0, longest: 0 }));
      note({ event: 'progress', clicks, hangs, slow, frozen, cpu: Number(cpu.toFixed(1)), pss: Math.round(pss.at(-1)),
        fps: Number(fps.toFixed(1)), stills: screen.stills + now.stills, longestStillMs: Math.max(screen.longest, now.longest),
        watchdogEnds: watchdogLines().ends });
    }
    await sleep(Math.max(0, CLICK_EVERY_MS - (Date.now() - asked)));
  }
  ticks += treeTicks(s.program) - t0;
  measuredMs += Date.now() - m0;
  swaps += sessionSwaps;
  await countStills(s, screen);
  const watchdog = watchdogLines();
  const cpu = (100 * ticks) / HZ / (measuredMs / 1000);
  const medianPss = [...pss].sort((a, b) => a - b)[Math.floor(pss.length / 2)] ?? treePss(s.program) / 1024;
  note({ event: 'end', path: PATH, minutes: MINUTES, hangs, slow, frozen, restarts, clicks, swaps,
    stills: screen.stills, longestStillMs: screen.longest, watchdogEnds: watchdog.ends, watchdogWaits: watchdog.waits,
    cpu: Number(cpu.toFixed(1)), pss: Math.round(medianPss) });
  console.log(`${PATH}: ${MINUTES} min under ${BUSY} busy loops on ${availableParallelism()} cores, a click every 10 s: `
    + `${screen.stills} still stretches of the sprite's box over ${STILL_MS / 1000} s on screen (longest ${screen.longest} ms), `
    + `${watchdog.ends} page ends by the watchdog (${watchdog.waits} waits for a busy page), ${frozen} frozen clips, `
    + `${hangs} hangs, ${slow} slow answers, ${clicks} clicks, ${swaps} clip changes; `
    + `program ${cpu.toFixed(1)} % of a core, PSS ${Math.round(medianPss)} MiB`);
  await withTimeout(s.wd.stop(), 20000, () => {});
} finally {
  for (const l of loads) l.kill('SIGKILL');
  await svc?.stop();
  await display?.stop();
}
