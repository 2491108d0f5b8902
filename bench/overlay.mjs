// What the overlay costs while nothing visible happens, against the cheapest windows that show the same, on a
// 1920x1080 display where the overlay covers the monitor. Groups one after another; inside a group every
// program runs side by side in the same rounds:
//   waiting  the program hidden for 15 minutes (its window unmapped)  vs  a still page in a bare window unmapped
//            after it has drawn, as the program's was (and, for reference, one unmapped before it ever drew);
//            the program showing only the activation pill              vs  a still page in a bare window;
//   stacked  the program's sprite idling on its stacked clip           vs  the same clip composited by a minimal
//            WebGL page, in a bare window and inside the program (there with a 60 ms pointer poll, as the overlay),
//            from a hidden video and decoded by the page as the program does.
//   drawing  the program's sprite idling                              vs  the minimal WebGL page in a bare window
//            covering the screen, as the program's window does; each on a display of its own, so that the frames
//            reaching the screen are counted from the damage the compositor puts on that display's root window, and
//            the X server's CPU of each is measured beside the program's.
//   window size  the minimal page drawing the sprite in a window covering the screen  vs  the same in a window of
//            the screen's width and the bottom 264 px, and in a window of the sprite's box (what a smaller overlay
//            window would give), each on a display of its own as in the drawing group.
// The overlay never plays a sprite's WebM clips on this platform (it decodes the stacked ones itself), so it has no
// WebM row; the sprite runtime's WebM path is measured against a plain video in bench/renderers.mjs.
// The program runs as a user runs it, with no driver attached (a driver's session keeps memory of its own in the web
// process; the waiting group prints that cost, the pill driven against the pill), and is hidden through its tray
// icon's menu; it is checked to have kept its window (unmapped, or showing) and its web processes through the
// rounds. Only the minimal page inside the program needs a driver, to run its script. Baselines draw the clip at the
// program's sprite size and place. Every side's frames are counted alike, from the X server's damage reports on its
// window (what reaches the screen), so a side that stopped drawing cannot look cheap. CPU, wake-ups (voluntary
// context switches) and PSS are summed over each program and its web processes (not a driver). The sprite comes the
// way a user's does without the service: a stored token, the stored manifest and its media in the asset cache.
// Usage (inside `unshare -n`, pinned to two cores as the other benchmarks):
//   CRITTERPAL_BIN=build/test/critterpal node bench/overlay.mjs [ROUNDS] [SECONDS] [GROUPS, comma-separated]
import { readFileSync } from 'node:fs';
import { startDisplay, startKeyring, stopAll } from '../tests/window/harness.mjs';
import { startTrayHost } from '../tests/window/tray-host.mjs';
import { ensureSetup } from '../devservice/launch.mjs';
import { SPRITE, STACKED_SPRITE, seededFolders } from './cached-sprite.mjs';
import { barePage, decodedStackedScript, spriteBox, stackedScript } from './minimal-webgl-page.mjs';
import { clipKitScript } from './clip-kit.mjs';
import { damageFrames, dataUrl, startBare, startProgram, startUserProgram } from './bench-programs.mjs';
import { measureSideBySide, ratio } from './proc-tree.mjs';

const ROUNDS = Number(process.argv[2] ?? 5);
const SECONDS = Number(process.argv[3] ?? 6);
const ONLY = process.argv[4]?.split(',');
const WIDTH = 1920;
const HEIGHT = 1080;

const POLL = `const ask = () => window.__critterpalIpc.post(JSON.stringify({ cmd: 'get_mouse_position', args: {},
    key: window.__critterpalIpc.key })).then(() => setTimeout(ask, 60));
  ask();`;

// A still page that counts the first frame it has drawn, so that its window is unmapped only after it was seen.
const STILL = barePage('requestAnimationFrame(() => requestAnimationFrame(() => { window.__frames = 1; }));');

const { media } = ensureSetup();
const { files } = seededFolders(media);
const box = spriteBox(WIDTH, HEIGHT);
const stackedClip = dataUrl(readFileSync(files.stacked), 'video/mp4');
const cachedClip = (which) => `await window.__critterpalPages.engine.cachedFileUrl(arguments[1].${which})`;

// The tray host the waiting programs are hidden through, started with the display.
let tray;
const GROUPS = {
  waiting: {
    programs: {
      hidden: (d) => startUserProgram(d, media, { manifest: SPRITE, hide: true, tray, what: 'hidden' }),
      'still, unmapped': (d) => startBare(d, STILL, { unmapped: 'after drawing', what: 'still, unmapped' }),
      'still, never drawn': (d) => startBare(d, STILL, { unmapped: true, what: 'still, never drawn' }),
      pill: (d) => startUserProgram(d, media, { tray, what: 'pill' }),
      still: (d) => startBare(d, STILL, { what: 'still' }),
      'pill, driven': (d) => startProgram(d, media, { what: 'pill, driven' }),
    },
    ratios: [['hidden for 15 minutes', 'hidden', 'still, unmapped', 2, 1.3],
      ['hidden for 15 minutes/a window unmapped before it ever drew', 'hidden', 'still, never drawn', 2, 1.3],
      ['activation pill only', 'pill', 'still', 2, null],
      ['the driver\'s own cost/the pill driven against the pill as a user runs it', 'pill, driven', 'pill', null, null]],
    wakeupGoals: { hidden: null, pill: 10 },
    // A waiting program uses a few processor ticks (10 ms each) a second: longer rounds for a figure above that grain.
    roundScale: 3,
  },
  stacked: {
    programs: {
      'sprite, stacked': (d) => startUserProgram(d, media, { manifest: STACKED_SPRITE, tray, what: 'sprite, stacked' }),
      'minimal stacked': (d) => startBare(d, barePage(stackedScript(JSON.stringify(stackedClip), box)), { what: 'minimal stacked' }),
      'minimal decoded': (d) => startBare(d, barePage(decodedStackedScript(JSON.stringify(stackedClip), box, clipKitScript())),
        { what: 'minimal decoded' }),
      'minimal stacked, in the program': (d) => startProgram(d, media, {
        page: '/setting-none', script: `${stackedScript(cachedClip('stacked'), box)}\n${POLL}`, what: 'minimal stacked, in the program',
      }),
    },
    ratios: [['sprite idling (stacked alpha, same clip)', 'sprite, stacked', 'minimal stacked', 1, 1.15],
      ['sprite idling (stacked alpha)/the minimal page decoding it the same way', 'sprite, stacked', 'minimal decoded', 1, 1.15],
      ['sprite idling (stacked alpha)/the minimal page inside the program', 'sprite, stacked', 'minimal stacked, in the program', 1.2, 1.15]],
  },
  'window size': {
    ownDisplays: true,
    programs: {
      'minimal page': (d) => startBare(d, barePage(stackedScript(JSON.stringify(stackedClip), box)), { what: 'minimal page' }),
      'minimal, strip': (d) => startBare(d, barePage(stackedScript(JSON.stringify(stackedClip), { ...box, top: box.top - (HEIGHT - 264) })),
        { size: `${WIDTH}x264`, at: { x: 0, y: HEIGHT - 264 }, what: 'minimal, strip' }),
      'minimal, sprite window': (d) => startBare(d, barePage(stackedScript(JSON.stringify(stackedClip), { ...box, left: 0, top: 0 })),
        { size: `${box.size}x${box.size}`, at: { x: box.left, y: box.top }, what: 'minimal, sprite window' }),
    },
    ratios: [['the minimal page in a bottom strip of the screen/covering the screen', 'minimal, strip', 'minimal page', null, null],
      ['the minimal page in a window of the sprite\'s box/covering the screen', 'minimal, sprite window', 'minimal page', null, null]],
  },
  drawing: {
    ownDisplays: true,
    programs: {
      sprite: (d, t) => startUserProgram(d, media, { manifest: STACKED_SPRITE, tray: t, what: 'sprite' }),
      'minimal page': (d) => startBare(d, barePage(stackedScript(JSON.stringify(stackedClip), box)), { what: 'minimal page' }),
      'minimal, damage tracking': (d) => startBare(d, barePage(stackedScript(JSON.stringify(stackedClip), box)),
        { damageTracking: true, what: 'minimal, damage tracking' }),
      'minimal, damage tracking, shaped': (d) => startBare(d, barePage(stackedScript(JSON.stringify(stackedClip), box)),
        { damageTracking: true, shape: { x: box.left, y: box.top, width: box.size, height: box.size }, what: 'minimal, damage tracking, shaped' }),
    },
    ratios: [['sprite idling, frames on screen/the minimal page covering the screen', 'sprite', 'minimal page', 1, 1.15],
      ['the minimal page with damage tracking/without', 'minimal, damage tracking', 'minimal page', null, null],
      ['the minimal page with damage tracking and shaped/without either', 'minimal, damage tracking, shaped', 'minimal page', null, null],
      ['the X server drawing the sprite/drawing the minimal page', 'X: sprite', 'X: minimal page', null, null]],
  },
};

const display = await startDisplay({ width: WIDTH, height: HEIGHT });
const lines = [];
try {
  await startKeyring(display);
  tray = await startTrayHost(display);
  for (const [group, spec] of Object.entries(GROUPS)) {
    if (ONLY && !ONLY.includes(group)) continue;
    console.log(`-- ${group}`);
    const running = {};
    const frames = {};
    const servers = {};
    for (const [name, start] of Object.entries(spec.programs)) {
      // A display of its own: its root window shows what this program alone puts on the screen.
      const own = spec.ownDisplays ? await startDisplay({ width: WIDTH, height: HEIGHT }) : display;
      if (spec.ownDisplays) {
        await startKeyring(own);
        servers[`X: ${name}`] = own.xvfb.child.pid;
      }
      running[name] = await start(own, spec.ownDisplays ? await startTrayHost(own) : tray);
      frames[name] = await damageFrames(own, spec.ownDisplays ? 'root' : running[name].windowId, name);
    }
    const { cpu, wakeups, pss, fps, unread } = await measureSideBySide(
      { ...Object.fromEntries(Object.entries(running).map(([n, p]) => [n, p.root])), ...servers },
      { rounds: ROUNDS, seconds: SECONDS * (spec.roundScale ?? 1), frames, sources: true });
    console.log(spec.ownDisplays ? '  frames: reaching the screen, counted from the damage the compositor puts on each display\'s root'
      : '  frames: put on each window, counted from the X server\'s damage reports');
    for (const [label, a, b, cpuAim, pssAim] of spec.ratios) {
      const drawn = fps[a] === null || fps[b] === null ? '' : `, frames ${fps[a].toFixed(1)} vs ${fps[b].toFixed(1)} /s`;
      // A side whose frames could not be read stopped answering (its web process may have been ended): no figure of
      // it stands for what it claims.
      const stopped = [a, b].filter((n) => unread.has(n)).map((n) => ` (${n} stopped answering: ${unread.get(n).split('\n')[0].slice(0, 120)})`).join('');
      lines.push(`ratio ${label}: CPU ${ratio(cpu[a], cpu[b])}${cpuAim ? ` (aim <= ${cpuAim})` : ''}, PSS ${ratio(pss[a], pss[b])}`
        + `${pssAim ? ` (aim <= ${pssAim})` : ''}, wake-ups ${wakeups[a].toFixed(1)} vs ${wakeups[b].toFixed(1)} /s`
        + `${fps[a] ? `, CPU per frame ${(cpu[a] * 10 / fps[a]).toFixed(1)} vs ${(cpu[b] * 10 / fps[b]).toFixed(1)} ms` : ''}`
        + `${spec.wakeupGoals?.[a] ? ` (aim <= ${spec.wakeupGoals[a]} /s)` : ''}${drawn}${stopped}`);
    }
    // With the X server's share: what each frame on screen costs in all.
    for (const n of spec.ownDisplays ? Object.keys(running) : []) {
      const all = cpu[n] + cpu[`X: ${n}`];
      lines.push(`${n}, program + X server: CPU ${cpu[n].toFixed(1)} % + ${cpu[`X: ${n}`].toFixed(1)} %`
        + `${fps[n] ? `, ${(all * 10 / fps[n]).toFixed(1)} ms per frame on screen at ${fps[n].toFixed(1)} frames/s` : ''}, PSS ${pss[n].toFixed(0)} MiB`);
    }
    // A program without a driver says whether it kept its state through the rounds; one that did not fails the run.
    for (const p of Object.values(running)) if (p.check) console.log(`  ${await p.check()}`);
    for (const p of Object.values(running)) await p.stop();
  }
} finally {
  await stopAll();
}
// The ratios last, side by side.
for (const line of lines) console.log(line);
