// Command round trip of the bridge (a no-op command through key check, gate and plugin) against a
// bare echo on the same message channel, and a POST to the IPC scheme (the other transport), in one
// web view, interleaved so all see the same load.
// Usage: CRITTERPAL_BIN=build/test/critterpal node bench/command-roundtrip.mjs
// The page clock resolves to 1 ms, longer than one call, so calls are timed in runs of BATCH in a row: each run's
// time over BATCH is one sample of the time per call, good to 1/BATCH ms. Runs of the three kinds alternate.
import { runInPage } from './in-page.mjs';

const BATCH = 40;
const RUNS = 30;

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
  const tickOf = () => { const t = now(); let u = now(); while (u === t) u = now(); return u - t; };
  const run = async (call) => {
    const start = now();
    for (let i = 0; i < ${BATCH}; i++) await call();
    return (now() - start) / ${BATCH};
  };
  (async () => {
    const tick = tickOf();
    for (const call of Object.values(kinds)) await run(call);
    const times = { command: [], echo: [], scheme: [] };
    for (let r = 0; r < ${RUNS}; r++) {
      for (const [name, call] of Object.entries(kinds)) times[name].push(await run(call));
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
    for (let s = 0; s < 10; s++) {
      const start = now();
      for (let i = 0; i < 10; i++) {
        change(s * 10 + i + 1);
        await pages.settingsWritesIdle();
      }
      setting.push((now() - start) / 10);
    }
    return { times, tick, settingCalls, setting };
  })().then(done, (e) => done({ error: String(e) }));`);
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(p * xs.length))];
const ms = (x) => `${x.toFixed(3)} ms`;
console.log(`page clock tick: ${ms(result.tick)}; per call from ${RUNS} runs of ${BATCH} calls of each kind (resolution ${ms(result.tick / BATCH)})`);
for (const name of ['command', 'echo', 'scheme']) {
  const xs = result.times[name];
  console.log(`${name}: p50 ${ms(pct(xs, 0.5))}, p90 ${ms(pct(xs, 0.9))}, worst run ${ms(Math.max(...xs))} per call`);
}
console.log(`setting change: ${result.settingCalls.length} host calls (${result.settingCalls.join(', ')})`);
console.log(`setting change on disk: p50 ${ms(pct(result.setting, 0.5))}, p90 ${ms(pct(result.setting, 0.9))} (runs of 10)`);
const { command, echo, scheme } = result.times;
console.log(`ratio setting change/echo p50 (calls in sequence): ${(pct(result.setting, 0.5) / pct(echo, 0.5)).toFixed(2)}`);
console.log(`ratio scheme/echo p50 (the other transport): ${(pct(scheme, 0.5) / pct(echo, 0.5)).toFixed(2)}`);
console.log(`ratio command/echo p90: ${(pct(command, 0.9) / pct(echo, 0.9)).toFixed(2)}`);
console.log(`ratio command/echo p50: ${(pct(command, 0.5) / pct(echo, 0.5)).toFixed(2)}`);
