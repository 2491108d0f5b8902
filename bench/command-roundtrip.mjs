// Command round trip of the bridge (a no-op command through key check, gate and plugin) against a
// bare echo on the same message channel, and a POST to the IPC scheme (the other transport), in one
// web view, interleaved so all see the same load.
// Usage: CRITTERPAL_BIN=build/test/critterpal node bench/command-roundtrip.mjs
// Each call is timed on its own. The page clock resolves to 1 ms, so a call starts right after a tick
// and its end is placed inside its tick by how long a calibrated spin takes to reach the next tick.
import { runInPage } from './in-page.mjs';

const SAMPLES = 400;

const result = await runInPage(`
  const done = arguments[arguments.length - 1];
  const bridge = window.__critterpalIpc, handlers = window.webkit.messageHandlers;
  const command = JSON.stringify({ cmd: 'plugin:app|version', args: {}, key: bridge.key });
  const kinds = {
    command: () => bridge.post(command),
    echo: () => handlers.cpecho.postMessage(command),
    scheme: () => fetch('cpipc://localhost/echo', { method: 'POST', body: command }).then((r) => r.text()),
  };
  const now = () => performance.now();
  // Spins until the clock moves on; returns how many reads that took.
  const spinToNextTick = () => { const t = now(); let n = 0; while (now() === t) n++; return n; };
  spinToNextTick();
  const t0 = now();
  let reads = 0;
  for (let i = 0; i < 50; i++) reads += spinToNextTick();
  const tick = (now() - t0) / 50, readsPerTick = reads / 50;
  const timed = async (call) => {
    spinToNextTick();
    const start = now();
    await call();
    const seen = now();
    const left = Math.min(1, spinToNextTick() / readsPerTick);
    return seen + tick * (1 - left) - start;
  };
  (async () => {
    const times = { command: [], echo: [], scheme: [] };
    for (let s = 0; s < ${SAMPLES}; s++) {
      for (const [name, call] of Object.entries(kinds)) times[name].push(await timed(call));
    }
    // A setting change from the page: its host calls, counted once, and the time until it is on disk.
    const pages = window.__critterpalPages;
    const change = (i) => pages.handleSettingChange(pages.DispatchType.ChangePetScale, 0.5 + (i % 50) / 100);
    const settingCalls = await pages.hostCalls(async () => {
      change(0);
      await pages.settingsWritesIdle();
      await new Promise((r) => setTimeout(r, 100));
    });
    const setting = [];
    for (let s = 0; s < 100; s++) {
      spinToNextTick();
      const start = now();
      change(s + 1);
      await pages.settingsWritesIdle();
      setting.push(now() - start);
    }
    return { times, tick, settingCalls, setting };
  })().then(done, (e) => done({ error: String(e) }));`);
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(p * xs.length))];
console.log(`page clock tick: ${result.tick.toFixed(3)} ms; ${SAMPLES} calls of each kind, each timed on its own`);
for (const name of ['command', 'echo', 'scheme']) {
  const xs = result.times[name];
  console.log(`${name}: p50 ${pct(xs, 0.5).toFixed(3)} ms, p90 ${pct(xs, 0.9).toFixed(3)} ms, ` +
    `p99 ${pct(xs, 0.99).toFixed(3)} ms per call`);
}
console.log(`setting change: ${result.settingCalls.length} host calls (${result.settingCalls.join(', ')})`);
console.log(`setting change on disk: p50 ${pct(result.setting, 0.5).toFixed(3)} ms, p90 ${pct(result.setting, 0.9).toFixed(3)} ms`);
const { command, echo, scheme } = result.times;
console.log(`ratio command/echo p50: ${(pct(command, 0.5) / pct(echo, 0.5)).toFixed(2)}`);
console.log(`ratio scheme/echo p50 (the other transport): ${(pct(scheme, 0.5) / pct(echo, 0.5)).toFixed(2)}`);
console.log(`ratio command/echo p99: ${(pct(command, 0.99) / pct(echo, 0.99)).toFixed(2)}`);
console.log(`ratio setting change/echo p50 (calls in sequence): ${(pct(result.setting, 0.5) / pct(echo, 0.5)).toFixed(2)}`);
