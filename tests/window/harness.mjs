// Real-window test harness: runs the real program binary on a private Xvfb display with a compositor.
// Use from a `*.test.mjs` file run by `node --test tests/window/`:
//   const display = await startDisplay({ width: 1280, height: 800, background: '#3366cc' });
//   const app = await launchProgram({ display });            // or: await webdriver({ display })
//   const id = await findWindow({ display, pid: app.pid, role: 'main' });
//   const props = await display.windowProps(id); const rect = await display.geometry(id);
//   const px = await display.pixelAt(10, 10);                 // { r, g, b } read from the root window
//   const fx = await startFixture({ display, geometry: { x, y, width, height }, color: '#20c040' });
// Every process started here is stopped (SIGTERM, then SIGKILL) by stopAll(), which runs in an after()
// hook of the root test and on exit; temporary folders are removed unless CRITTERPAL_KEEP_TMP is set.
// Paths: CRITTERPAL_BIN (program), CRITTERPAL_XFIXTURE (fixture window), CRITTERPAL_WEBDRIVER (driver),
// CRITTERPAL_ARTIFACTS (where artifactPath() puts screenshots of failures).
import { after } from 'node:test';
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, existsSync, chmodSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

// Defaults: the test build of the repository this harness belongs to.
const repoRoot = fileURLToPath(new URL('../../', import.meta.url));
const testBuild = join(repoRoot, 'build', 'test');

export const paths = {
  binary: process.env.CRITTERPAL_BIN ?? join(testBuild, 'critterpal'),
  xfixture: process.env.CRITTERPAL_XFIXTURE ?? join(testBuild, 'tests', 'tools', 'critterpal-xfixture'),
  webdriver: process.env.CRITTERPAL_WEBDRIVER ?? '/usr/bin/WebKitWebDriver',
};

const STOP_GRACE_MS = 10000;
const tracked = new Set();
const tempRoots = new Set();

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export const giveUp = (message) => Object.assign(new Error(message), { giveUp: true });

// Resolves like `promise`, or with `onTimeout()` after `ms`; the timer is cleared so it keeps nothing alive.
export function withTimeout(promise, ms, onTimeout) {
  let timer;
  const timeout = new Promise((resolve, reject) => {
    timer = setTimeout(() => { try { resolve(onTimeout()); } catch (error) { reject(error); } }, ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// The bound of every wait on the program: a busy two-core machine is many times slower than a quiet one.
export const WAIT_MS = 60000;

// Polls `probe` until it returns a value other than undefined/false/null; throws naming `what` on timeout, with what
// the probe last returned (or `describe()` when given). A probe stops the wait at once by throwing giveUp(message).
export async function waitFor(probe, { timeoutMs = WAIT_MS, intervalMs = 100, what = 'condition', describe } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  let lastValue;
  for (;;) {
    try {
      lastValue = await probe();
      lastError = undefined;
      if (lastValue !== undefined && lastValue !== false && lastValue !== null) return lastValue;
    } catch (error) {
      if (error.giveUp) throw error;
      lastError = error;
    }
    if (Date.now() > deadline) {
      let seen = lastError ? `: ${lastError.message}` : `; last seen ${String(JSON.stringify(lastValue)).slice(0, 500)}`;
      if (describe) seen += ` (${await Promise.resolve().then(describe).catch((error) => `describe failed: ${error.message}`)})`;
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${seen}`);
    }
    await sleep(intervalMs);
  }
}

// Runs a command to completion; resolves with stdout (a string, or a Buffer with { binary: true }).
export function run(command, args, { env, binary = false, timeoutMs = WAIT_MS } = {}) {
  return new Promise((resolve, reject) => {
    execFile(command, args, { env, encoding: binary ? 'buffer' : 'utf8', timeout: timeoutMs, maxBuffer: 256 << 20 },
      (error, stdout, stderr) => {
        if (error) {
          error.message += `\n${command} ${args.join(' ')}\n${stderr}`;
          reject(error);
        } else {
          resolve(stdout);
        }
      });
  });
}

export function groupAlive(pgid) {
  try {
    process.kill(-pgid, 0);
    return true;
  } catch {
    return false;
  }
}

export function pidAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Starts a process in its own process group (so helpers it starts are stopped with it) and tracks it.
export function startProcess(command, args, { env, stdio = ['ignore', 'pipe', 'pipe'], name = command } = {}) {
  const child = spawn(command, args, { env, stdio, detached: true });
  const entry = { child, name, pgid: child.pid, stdout: '', stderr: '', exited: null };
  entry.exit = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      entry.exited = { code, signal };
      resolve(entry.exited);
    });
    child.on('error', (error) => {
      entry.exited = { code: null, signal: null, error };
      resolve(entry.exited);
    });
  });
  child.stdout?.setEncoding('utf8');
  child.stderr?.setEncoding('utf8');
  child.stdout?.on('data', (text) => { entry.stdout += text; });
  child.stderr?.on('data', (text) => { entry.stderr += text; });
  entry.stop = () => stopEntry(entry);
  tracked.add(entry);
  return entry;
}

// SIGTERM to the process, then SIGKILL to its whole group after a grace period; waits for both.
async function stopEntry(entry, graceMs = STOP_GRACE_MS) {
  if (entry.exited === null && entry.child.pid) {
    try { process.kill(entry.child.pid, 'SIGTERM'); } catch { /* already gone */ }
    if ((await withTimeout(entry.exit, graceMs, () => 'timeout')) === 'timeout') {
      try { process.kill(-entry.pgid, 'SIGKILL'); } catch { /* already gone */ }
      await entry.exit;
    }
  }
  // Helpers left in the group (web processes of a killed program) go too.
  if (entry.pgid && groupAlive(entry.pgid)) {
    try { process.kill(-entry.pgid, 'SIGTERM'); } catch { /* gone */ }
    await waitFor(() => !groupAlive(entry.pgid), { timeoutMs: graceMs, what: `group of ${entry.name}` })
      .catch(() => { try { process.kill(-entry.pgid, 'SIGKILL'); } catch { /* gone */ } });
  }
  tracked.delete(entry);
  return entry.exited;
}

// The end of what a process wrote, for failure messages.
export function outputTail(entry, chars = 3000) {
  const tail = (text) => (text.length > chars ? `...${text.slice(-chars)}` : text);
  return `stdout: ${tail(entry.stdout)}\nstderr: ${tail(entry.stderr)}`;
}

// Stops every tracked process, newest first (programs before their display), and removes temp folders.
export async function stopAll() {
  const entries = [...tracked].reverse();
  for (const entry of entries) await stopEntry(entry);
  if (!process.env.CRITTERPAL_KEEP_TMP) {
    for (const root of tempRoots) rmSync(root, { recursive: true, force: true });
    tempRoots.clear();
  }
}

after(stopAll);
process.on('exit', () => {
  for (const entry of tracked) {
    try { process.kill(-entry.pgid, 'SIGKILL'); } catch { /* gone */ }
  }
  if (!process.env.CRITTERPAL_KEEP_TMP) {
    for (const root of tempRoots) rmSync(root, { recursive: true, force: true });
  }
});
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, () => { stopAll().finally(() => process.exit(130)); });
}

export function tempRoot(prefix = 'critterpal-window-') {
  const root = mkdtempSync(join(tmpdir(), prefix));
  tempRoots.add(root);
  return root;
}

// A file path for what a failing test leaves behind (screenshots); kept after the run, unlike temp folders.
export function artifactPath(name) {
  const dir = process.env.CRITTERPAL_ARTIFACTS ?? join(tmpdir(), 'critterpal-window-artifacts');
  mkdirSync(dir, { recursive: true });
  return join(dir, `${Date.now()}-${process.pid}-${name}`);
}

// A throw-away HOME and XDG folders; pass the same `root` again to reuse them (a restart).
export function makeFolders(root = tempRoot()) {
  const folders = {
    root,
    home: join(root, 'home'),
    config: join(root, 'config'),
    data: join(root, 'data'),
    cache: join(root, 'cache'),
    runtime: join(root, 'runtime'),
  };
  for (const dir of Object.values(folders)) mkdirSync(dir, { recursive: true });
  chmodSync(folders.runtime, 0o700);
  folders.appConfig = join(folders.config, 'CritterPal');
  folders.appData = join(folders.data, 'com.critterpal.desktop');
  folders.env = {
    // Reports go to a closed loopback port unless a test names its own receiver: never the network.
    SPRITE_API_BASE: 'http://127.0.0.1:9/api',
    HOME: folders.home,
    XDG_CONFIG_HOME: folders.config,
    XDG_DATA_HOME: folders.data,
    XDG_CACHE_HOME: folders.cache,
    XDG_RUNTIME_DIR: folders.runtime,
  };
  return folders;
}

function parseColor(text) {
  const match = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(text);
  if (!match) throw new Error(`colour must be #rrggbb, got ${text}`);
  return { r: parseInt(match[1], 16), g: parseInt(match[2], 16), b: parseInt(match[3], 16) };
}

export function colorClose(a, b, tolerance = 4) {
  return Math.abs(a.r - b.r) <= tolerance && Math.abs(a.g - b.g) <= tolerance && Math.abs(a.b - b.b) <= tolerance;
}

export const colorText = ({ r, g, b }) => `#${[r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('')}`;

function requireFile(path, what, variable) {
  if (!existsSync(path)) throw new Error(`${what} not found at ${path} (build it, or set ${variable})`);
  return path;
}

// Base environment for everything on the display: X11 only, no accessibility bus, no inherited session.
function displayEnv(displayName) {
  const env = { ...process.env, DISPLAY: displayName, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' };
  delete env.WAYLAND_DISPLAY;
  return env;
}

// Xvfb (free display number from -displayfd), a root pixmap of `background`, then `xcompmgr -n`.
export async function startDisplay({ width = 1280, height = 800, background = '#3366cc' } = {}) {
  const backgroundRgb = parseColor(background);
  const xvfb = startProcess('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`,
    '+extension', 'RANDR', '-nolisten', 'tcp', '-noreset'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe'], name: 'Xvfb' });
  let announced = '';
  xvfb.child.stdio[3].setEncoding('utf8');
  xvfb.child.stdio[3].on('data', (text) => { announced += text; });
  const number = await waitFor(() => {
    if (xvfb.exited) throw giveUp(`Xvfb exited: ${xvfb.stderr}`);
    return /^(\d+)\n/.exec(announced)?.[1];
  }, { what: 'Xvfb to announce its display' });
  const name = `:${number}`;
  const env = displayEnv(name);
  const display = { display: name, number: Number(number), env, width, height, background: backgroundRgb, xvfb };

  // A private session bus, so that nothing autolaunches a bus that outlives the test.
  const bus = startProcess('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address',
    `--address=unix:path=${join(tempRoot('critterpal-bus-'), 'bus')}`], { env, name: 'dbus-daemon' });
  env.DBUS_SESSION_BUS_ADDRESS = await waitFor(() => {
    if (bus.exited) throw giveUp(`dbus-daemon exited: ${bus.stderr}`);
    return /^(unix:\S+)\n/.exec(bus.stdout)?.[1];
  }, { what: 'the session bus address' });
  display.bus = bus;

  // The compositor reads the root pixmap only when it starts, so it is set first.
  if (existsSync(paths.xfixture)) {
    await run(paths.xfixture, ['--root-color', background], { env });
  } else {
    await run('hsetroot', ['-solid', background], { env }).catch((error) => {
      throw new Error(`cannot set the root colour: no fixture at ${paths.xfixture} and no hsetroot\n${error.message}`);
    });
  }
  const compositor = startProcess('xcompmgr', ['-n'], { env, name: 'xcompmgr' });
  display.compositor = compositor;
  await waitFor(async () => {
    if (compositor.exited) throw giveUp(`xcompmgr exited: ${compositor.stderr}`);
    return (await xdotool(display, ['search', '--name', '^xcompmgr$']).catch(() => '')).trim() !== '';
  }, { what: 'xcompmgr to own the compositing selection' });
  await waitFor(async () => colorClose(await pixelAt(display, 0, 0), backgroundRgb),
    { what: `root to show ${background}` });

  display.stop = async () => {
    await stopEntry(compositor);
    await stopEntry(bus);
    await stopEntry(xvfb);
  };
  display.findWindow = (options) => findWindow({ display, ...options });
  display.windowProps = (id) => windowProps(display, id);
  display.geometry = (id) => geometry(display, id);
  display.pixelAt = (x, y) => pixelAt(display, x, y);
  display.pixelsIn = (rect) => pixelsIn(display, rect);
  display.screenshotRoot = (file) => screenshotRoot(display, file);
  display.monitors = () => xrandrMonitors(display);
  display.setMonitors = (list) => setMonitors(display, list);
  display.click = (x, y, button) => click(display, x, y, button);
  display.moveMouse = (x, y) => moveMouse(display, x, y);
  display.takesPointer = (id, x, y) => takesPointer(display, id, x, y);
  display.shownBoxes = (id) => shownBoxes(display, id);
  // The compositor goes away, as when a user's ends: windows are drawn straight onto the screen from then on.
  display.stopCompositor = () => stopEntry(compositor);
  return display;
}

export function xdotool(display, args) {
  return run('xdotool', args, { env: display.env });
}

// Launches the program binary directly with throw-away folders (or `folders` from makeFolders to reuse).
export function launchProgram({ display, folders = makeFolders(), args = [], env = {}, binary = paths.binary }) {
  requireFile(binary, 'program binary', 'CRITTERPAL_BIN');
  const entry = startProcess(binary, args, { env: { ...display.env, ...folders.env, ...env }, name: 'program' });
  return {
    pid: entry.child.pid,
    folders,
    entry,
    output: () => ({ stdout: entry.stdout, stderr: entry.stderr }),
    exited: () => entry.exited,
    waitExit: () => entry.exit,
    signal: (signal = 'SIGTERM') => process.kill(entry.child.pid, signal),
    stop: () => stopEntry(entry),
  };
}

// Top-level windows as hex ids, mapped ones only, optionally of one process (by _NET_WM_PID).
async function candidateWindows(display, pid) {
  const args = pid === undefined ? ['search', '--onlyvisible', '--name', ''] : ['search', '--onlyvisible', '--pid', String(pid)];
  const text = await xdotool(display, args).catch(() => '');
  return text.split('\n').filter(Boolean).map((id) => `0x${Number(id).toString(16)}`);
}

// Waits for a mapped window matching every criterion given (pid, role, title, className); returns its id.
export async function findWindow({ display, pid, role, title, className, timeoutMs = WAIT_MS }) {
  const owner = [...tracked].find((entry) => entry.child.pid === pid);
  return waitFor(async () => {
    // A program that ended before its window appeared fails the wait at once, with what it wrote.
    if (owner?.exited) throw giveUp(`${owner.name} exited ${JSON.stringify(owner.exited)}\n${outputTail(owner)}`);
    for (const id of await candidateWindows(display, pid)) {
      const props = await windowProps(display, id).catch(() => null);
      if (!props) continue;
      if (role !== undefined && props.role !== role) continue;
      if (title !== undefined && props.title !== title) continue;
      if (className !== undefined && props.wmClass?.[1] !== className) continue;
      if (pid !== undefined && props.pid !== pid) continue;
      return id;
    }
    return undefined;
  }, { timeoutMs, what: `window ${JSON.stringify({ pid, role, title, className })}` });
}

const quoted = (text) => [...text.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]);

// Parses `xprop -id`: title, role, pid, WM_CLASS, _NET_WM_STATE atoms, _MOTIF_WM_HINTS, WM_NORMAL_HINTS.
export async function windowProps(display, id) {
  const text = await run('xprop', ['-id', String(id)], { env: display.env });
  const props = { id, raw: text, atoms: {} };
  const lines = text.split('\n');
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const head = /^([A-Za-z0-9_]+)\(([^)]*)\)(?: =|:)\s?(.*)$/.exec(line);
    if (!head) continue;
    const [, name, type, rest] = head;
    let value = rest;
    while (i + 1 < lines.length && /^\s/.test(lines[i + 1])) value += `\n${lines[++i].trim()}`;
    props.atoms[name] = { type, value };
  }
  const atom = (name) => props.atoms[name]?.value;
  props.title = quoted(atom('_NET_WM_NAME') ?? atom('WM_NAME') ?? '')[0];
  props.role = quoted(atom('WM_WINDOW_ROLE') ?? '')[0];
  props.wmClass = atom('WM_CLASS') ? quoted(atom('WM_CLASS')) : undefined;
  props.pid = atom('_NET_WM_PID') ? Number(atom('_NET_WM_PID')) : undefined;
  props.netWmState = (atom('_NET_WM_STATE') ?? '').split(',').map((s) => s.trim()).filter(Boolean);
  props.windowType = (atom('_NET_WM_WINDOW_TYPE') ?? '').split(',').map((s) => s.trim()).filter(Boolean);
  if (atom('_MOTIF_WM_HINTS')) {
    const [flags, functions, decorations, inputMode, status] = atom('_MOTIF_WM_HINTS').split(',').map((s) => Number(s.trim()));
    props.motifHints = { flags, functions, decorations, inputMode, status };
  }
  const hints = atom('WM_NORMAL_HINTS');
  if (hints !== undefined) {
    const size = (label) => {
      const m = new RegExp(`${label} size: (\\d+) by (\\d+)`).exec(hints);
      return m ? { width: Number(m[1]), height: Number(m[2]) } : undefined;
    };
    props.normalHints = { min: size('minimum'), max: size('maximum'), base: size('base'), raw: hints };
  }
  return props;
}

// Parses `xwininfo -id`: absolute position, size, depth, visual id and class, map state.
export async function geometry(display, id) {
  const text = await run('xwininfo', ['-id', String(id)], { env: display.env });
  const field = (label) => new RegExp(`^\\s*${label}:\\s*(.+)$`, 'm').exec(text)?.[1].trim();
  return {
    x: Number(field('Absolute upper-left X')),
    y: Number(field('Absolute upper-left Y')),
    width: Number(field('Width')),
    height: Number(field('Height')),
    depth: Number(field('Depth')),
    visual: field('Visual'),
    visualClass: field('Visual Class'),
    mapState: field('Map State'),
  };
}

export function screenshotRoot(display, file) {
  return run('import', ['-window', 'root', file], { env: display.env });
}

// Root-window pixels of a rectangle as 8-bit RGB; `at(x, y)` takes coordinates relative to the rectangle.
export async function pixelsIn(display, { x, y, width, height }) {
  const data = await run('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '+repage',
    '-depth', '8', 'rgb:-'], { env: display.env, binary: true });
  if (data.length !== width * height * 3) {
    throw new Error(`expected ${width * height * 3} bytes of pixels, got ${data.length}`);
  }
  const at = (px, py) => {
    const i = (py * width + px) * 3;
    return { r: data[i], g: data[i + 1], b: data[i + 2] };
  };
  return { x, y, width, height, data, at };
}

export async function pixelAt(display, x, y) {
  return (await pixelsIn(display, { x, y, width: 1, height: 1 })).at(0, 0);
}

export async function mouseLocation(display) {
  const text = await xdotool(display, ['getmouselocation', '--shell']);
  return { x: Number(/^X=(-?\d+)/m.exec(text)?.[1]), y: Number(/^Y=(-?\d+)/m.exec(text)?.[1]) };
}

// Moves the pointer and waits until the server has it there. Not `mousemove --sync`: that waits for the pointer
// to leave where it was, which takes seconds when it is already at the target.
export async function moveMouse(display, x, y) {
  await xdotool(display, ['mousemove', String(x), String(y)]);
  await waitFor(async () => {
    const at = await mouseLocation(display);
    return at.x === x && at.y === y;
  }, { intervalMs: 20, what: `the pointer at ${x},${y}` });
}

// Whether a press at root point x,y would go to window `id` by its input shape (the overlay's click-through).
export async function takesPointer(display, id, x, y) {
  requireFile(paths.xfixture, 'fixture window program', 'CRITTERPAL_XFIXTURE');
  return (await run(paths.xfixture, ['--takes-pointer', String(id), String(Math.round(x)), String(Math.round(y))],
    { env: display.env })).trim() === 'yes';
}

// The window's bounding shape, window-relative: where it is drawn and can be pressed at all.
export async function shownBoxes(display, id) {
  requireFile(paths.xfixture, 'fixture window program', 'CRITTERPAL_XFIXTURE');
  const text = await run(paths.xfixture, ['--shown', String(id)], { env: display.env });
  return text.trim().split('\n').filter(Boolean).map((line) => {
    const [x, y, width, height] = line.split(' ').map(Number);
    return { x, y, width, height };
  });
}

export async function click(display, x, y, button = 1) {
  await moveMouse(display, x, y);
  await xdotool(display, ['click', String(button)]);
}

// RandR 1.5 monitors from `xrandr --listmonitors`.
export async function xrandrMonitors(display) {
  const text = await run('xrandr', ['--listmonitors'], { env: display.env });
  const monitors = [];
  for (const line of text.split('\n')) {
    const m = /^\s*(\d+):\s+([+*]*)(\S+)\s+(\d+)\/\d+x(\d+)\/\d+\+(-?\d+)\+(-?\d+)/.exec(line);
    if (m) {
      monitors.push({
        index: Number(m[1]), primary: m[2].includes('*'), name: m[3],
        width: Number(m[4]), height: Number(m[5]), x: Number(m[6]), y: Number(m[7]),
      });
    }
  }
  return monitors;
}

// Replaces the display's monitors with `list` of { name, x, y, width, height, primary? } (first is primary).
export async function setMonitors(display, list) {
  const env = display.env;
  const outputs = (await run('xrandr', ['--query'], { env })).split('\n')
    .map((line) => /^(\S+) connected/.exec(line)?.[1]).filter(Boolean);
  for (const monitor of await xrandrMonitors(display)) {
    await run('xrandr', ['--delmonitor', monitor.name], { env }).catch(() => {});
  }
  const mm = (px) => Math.max(1, Math.round(px * 25.4 / 96));
  for (const [i, m] of list.entries()) {
    const spec = `${m.width}/${mm(m.width)}x${m.height}/${mm(m.height)}+${m.x}+${m.y}`;
    await run('xrandr', ['--setmonitor', m.name, spec, i === 0 ? (outputs[0] ?? 'none') : 'none'], { env });
  }
  const primary = list.find((m) => m.primary) ?? list[0];
  if (primary && outputs[0]) await run('xrandr', ['--output', outputs[0], '--primary'], { env }).catch(() => {});
  return xrandrMonitors(display);
}

// The coloured fixture window; `presses()` gives the button presses it saw as { button, x, y }.
export async function startFixture({ display, geometry: g, color, name = 'critterpal-xfixture' }) {
  requireFile(paths.xfixture, 'fixture window program', 'CRITTERPAL_XFIXTURE');
  const entry = startProcess(paths.xfixture, ['--geometry', `${g.width}x${g.height}+${g.x}+${g.y}`, '--color', color,
    '--name', name], { env: display.env, name: `fixture ${name}` });
  const windowId = await waitFor(() => {
    if (entry.exited) throw giveUp(`fixture exited: ${entry.stderr}`);
    return /^ready (0x[0-9a-f]+)$/m.exec(entry.stderr)?.[1];
  }, { what: `fixture window ${name}` });
  const presses = () => entry.stdout.split('\n').map((line) => /^press (\d+) (-?\d+) (-?\d+)$/.exec(line))
    .filter(Boolean).map((m) => ({ button: Number(m[1]), x: Number(m[2]), y: Number(m[3]) }));
  return {
    pid: entry.child.pid,
    windowId,
    presses,
    waitForPresses: (count, timeoutMs = WAIT_MS) =>
      waitFor(() => presses().length >= count && presses(), { timeoutMs, what: `${count} presses on ${name}` }),
    stop: () => stopEntry(entry),
  };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Scripts and page loads may take a wait's whole bound; a request still unanswered well after that is stuck.
const SCRIPT_LIMIT_MS = WAIT_MS + 5000;
const REQUEST_LIMIT_MS = SCRIPT_LIMIT_MS + 30000;

// WebKitWebDriver on a free port with a session on the program (which the driver launches with `--automation`).
export async function webdriver({ display, folders = makeFolders(), binary = paths.binary, args = ['--automation'],
  env = {}, sessionTimeoutMs = 60000 }) {
  requireFile(binary, 'program binary', 'CRITTERPAL_BIN');
  requireFile(paths.webdriver, 'WebKitWebDriver', 'CRITTERPAL_WEBDRIVER');
  const port = await freePort();
  const driver = startProcess(paths.webdriver, [`--port=${port}`], {
    env: { ...display.env, ...folders.env, ...env }, name: 'WebKitWebDriver',
  });
  const base = `http://127.0.0.1:${port}`;

  // A request still unanswered long after the driver's own limits means the driver or the program is stuck, which is
  // reported at once with what they wrote. The bound is a timer of its own: AbortSignal.timeout holds its signal
  // weakly, and once fetch lets go of the signal a collection cancels the timeout.
  async function request(method, path, body) {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), REQUEST_LIMIT_MS);
    const stuck = (error) => new Error(`WebDriver ${method} ${path}: ${abort.signal.aborted
      ? `no answer within ${REQUEST_LIMIT_MS} ms` : error.message}\n${outputTail(driver)}`);
    let text;
    let response;
    try {
      response = await fetch(`${base}${path}`, {
        method,
        headers: body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: abort.signal,
      });
      text = await response.text();
    } catch (error) {
      throw stuck(error);
    } finally {
      clearTimeout(timer);
    }
    let json;
    try { json = JSON.parse(text); } catch { json = { value: text }; }
    if (!response.ok || json.value?.error) {
      const value = json.value ?? {};
      // A session gone mid-test, or a script whose page went away, says nothing of why; what the driver and the
      // program wrote may.
      const tail = ['invalid session id', 'unknown error'].includes(value.error) ? `\n${outputTail(driver)}` : '';
      throw new Error(`WebDriver ${method} ${path}: ${value.error ?? response.status}: ${value.message ?? text}${tail}`);
    }
    return json.value;
  }

  await waitFor(async () => {
    if (driver.exited) throw giveUp(`WebKitWebDriver exited: ${driver.stderr}`);
    return (await request('GET', '/status')).ready === true;
  }, { what: 'WebKitWebDriver to be ready' });

  const created = await withTimeout(request('POST', '/session', {
    capabilities: { alwaysMatch: { browserName: 'CritterPal', 'webkitgtk:browserOptions': { binary, args } } },
  }), sessionTimeoutMs, () => {
    throw new Error(`no WebDriver session within ${sessionTimeoutMs} ms\n${outputTail(driver)}`);
  }).catch((error) => {
    if (!error.message.includes('stderr:')) error.message += `\n${outputTail(driver)}`;
    throw error;
  });
  const sessionId = created.sessionId;
  const session = `/session/${sessionId}`;
  let deleted = false;
  await request('POST', `${session}/timeouts`, { script: SCRIPT_LIMIT_MS, pageLoad: SCRIPT_LIMIT_MS });
  // The document of the current browsing context: its address, load state and when its navigation started.
  const page = () => request('POST', `${session}/execute/sync`, {
    script: 'return { href: location.href, ready: document.readyState, since: performance.timeOrigin };', args: [] });
  // The program loads its first page by itself; a navigation while that load still runs cuts it off, and WebKit's
  // driver takes the cut-off load for the end of its own navigation. So the session starts once that page is there.
  await waitFor(async () => {
    const { href, ready } = await page();
    return href !== 'about:blank' && ready === 'complete';
  }, { what: 'the program\'s first page to load', describe: () => outputTail(driver) });

  // Tearing down a video whose load is still starting can hang this web view's media player for good; the
  // program's own reloads let every video settle and stop first, and so do a test's navigations.
  const settleVideos = () => request('POST', `${session}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
      const pages = window.__critterpalPages;
      Promise.resolve(pages && pages.settleVideosForUnload && pages.settleVideosForUnload()).then(() => done(true), () => done(false));`,
    args: [],
  }).catch(() => false);

  const client = {
    sessionId,
    port,
    folders,
    driver,
    capabilities: created.capabilities,
    request,
    // Done once a document started after the request has loaded: the driver may answer before its navigation commits.
    navigate: async (url) => {
      await settleVideos();
      const asked = Date.now();
      await request('POST', `${session}/url`, { url });
      await waitFor(async () => {
        const now = await page();
        return now.since >= asked - 5 && now.ready === 'complete';
      }, { what: `the page ${url} to load`, describe: async () => JSON.stringify(await page()) });
    },
    currentUrl: () => request('GET', `${session}/url`),
    title: () => request('GET', `${session}/title`),
    executeScript: (script, scriptArgs = []) => request('POST', `${session}/execute/sync`, { script, args: scriptArgs }),
    // The script gets its callback as the last element of `arguments`.
    executeAsyncScript: (script, scriptArgs = []) =>
      request('POST', `${session}/execute/async`, { script, args: scriptArgs }),
    screenshot: async () => Buffer.from(await request('GET', `${session}/screenshot`), 'base64'),
    // Calls the host from the current page exactly as the pages' bridge module does: { ok } or { err }.
    callHost: (cmd, args = {}) => client.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__critterpalIpc.post(JSON.stringify({ cmd: arguments[0], args: arguments[1],
        key: window.__critterpalIpc.key })).then((raw) => done(JSON.parse(raw)), (e) => done({ thrown: String(e) }));`,
    [cmd, args]),
    deleteSession: async () => {
      if (deleted) return;
      deleted = true;
      await request('DELETE', session);
    },
    stop: async () => {
      await client.deleteSession().catch(() => {});
      await stopEntry(driver);
    },
  };
  return client;
}

// An unlocked throw-away keyring (the Secret Service) on the display's private session bus; stopped with the rest.
export async function startKeyring(display, password = 'critterpal-test') {
  const root = tempRoot('critterpal-keyring-');
  chmodSync(root, 0o700);
  const env = { ...display.env, HOME: root, XDG_DATA_HOME: root, XDG_RUNTIME_DIR: root, XDG_CONFIG_HOME: root };
  const entry = startProcess('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'],
    { env, stdio: ['pipe', 'pipe', 'pipe'], name: 'gnome-keyring-daemon' });
  entry.child.stdin.end(password);
  await waitFor(async () => {
    if (entry.exited) throw giveUp(`gnome-keyring-daemon exited: ${entry.stderr}`);
    const reply = await run('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
      'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], { env: display.env });
    return /boolean true/.test(reply);
  }, { what: 'the Secret Service on the session bus' });
  // `secret-tool lookup account <name>` on this keyring: the stored text, or null when nothing is filed.
  const lookup = async (...attributes) => {
    try {
      return await run('secret-tool', ['lookup', ...attributes], { env: display.env });
    } catch (error) {
      if (error.code === 1) return null;
      throw error;
    }
  };
  return { root, entry, lookup, stop: () => stopEntry(entry) };
}

// Runs `body` in the page with the pages' test handles as `pages`; resolves with what it returns.
export function inPage(driver, body, args = []) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const pages = window.__critterpalPages;
    Promise.resolve().then(async () => { ${body} }).then((value) => done({ value }), (e) => done({ error: String(e) }));`,
  args).then((r) => {
    if (r && 'error' in r) throw new Error(r.error);
    return r?.value;
  });
}
