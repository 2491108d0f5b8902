// Per-frame cost of the behaviour engine: one controller driving a renderer that draws nothing, against the same
// frame loop calling an empty step, interleaved in one run; and the heap each frame leaves behind in steady state.
// Usage: node bench/behavior-frame.mjs   (needs npm ci in apps/pet; the engine is bundled with its esbuild)
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

// Heap figures need a collector we can call and a young generation large enough that a batch runs without one.
if (typeof globalThis.gc !== 'function') {
  const r = spawnSync(process.execPath, ['--expose-gc', '--max-semi-space-size=64', fileURLToPath(import.meta.url)], { stdio: 'inherit' });
  process.exit(r.status ?? 1);
}

const pages = join(dirname(fileURLToPath(import.meta.url)), '..', 'apps', 'pet');
const esbuild = createRequire(join(pages, 'package.json'))('esbuild');
const entry = `
export { BehaviorController } from './src/engine/behavior/behaviorController';
export { FrameLoop } from './src/engine/behavior/frameLoop';
export { createCachedWallClock } from './src/engine/behavior/wallClock';
export { createFakeEnv } from './tests/behavior/fakeEnv';
export { FakeRenderer, spriteManifest } from './tests/behavior/fakeRenderer';
`;
const built = await esbuild.build({
  stdin: { contents: entry, resolveDir: pages, loader: 'ts' }, bundle: true, write: false, format: 'esm', platform: 'node',
});
const engine = await import(`data:text/javascript;base64,${Buffer.from(built.outputFiles[0].text).toString('base64')}`);

const FRAMES = 10_000;
const ROUNDS = 9;
const DT = 1000 / 60;
const KEYS = ['idle', 'walk', 'walk_left', 'walk_right', 'look_side', 'look_up', 'look_down', 'sleep', 'wave', 'peek', 'nod',
  'surprised', 'yawn', 'sit', 'scratch_head', 'stretch', 'think', 'fiddle_hair', 'drink_water', 'comfort', 'clap', 'greet_morning'];

function makeEnv() {
  const env = engine.createFakeEnv({ hour: 10, host: () => 40 });
  // As on the page: the wall clock is read through the monotonic one.
  env.wall = engine.createCachedWallClock(env.now, env.wall.date);
  return env;
}

function controllerRun() {
  const env = makeEnv();
  const renderer = new engine.FakeRenderer({ actions: KEYS });
  renderer.record = false;
  const actions = Object.fromEntries(KEYS.map((k) => [k, { durationMs: 2500 }]));
  actions.wave.triggers = ['morning', 'click'];
  const ctl = new engine.BehaviorController(renderer, engine.spriteManifest(actions), { homeX: 200 }, env);
  ctl.setPersonality('lively');
  ctl.start();
  let i = 0;
  // The pointer passes by now and then, as the overlay reports it.
  return (n) => {
    for (let k = 0; k < n; k++, i++) {
      if ((i & 3) === 0) {
        const phase = (i >> 9) & 3;
        if (phase === 0) ctl.setPointer(null, null);
        else ctl.setPointer(renderer.worldX + (phase - 2) * 150, renderer.worldY + 80);
      }
      env.frame(DT);
    }
  };
}

function emptyRun() {
  const env = makeEnv();
  new engine.FrameLoop(env, () => {}).start();
  return (n) => {
    for (let k = 0; k < n; k++) env.frame(DT);
  };
}

const runs = { engine: controllerRun(), empty: emptyRun() };
for (const run of Object.values(runs)) run(FRAMES); // warm-up

const times = { engine: [], empty: [] };
const heap = { engine: [], empty: [] };
for (let r = 0; r < ROUNDS; r++) {
  for (const [name, run] of Object.entries(runs)) {
    globalThis.gc();
    const h0 = process.memoryUsage().heapUsed;
    const t0 = performance.now();
    run(FRAMES);
    const t1 = performance.now();
    heap[name].push((process.memoryUsage().heapUsed - h0) / FRAMES);
    times[name].push(((t1 - t0) * 1e6) / FRAMES);
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`${ROUNDS} interleaved rounds of ${FRAMES} frames at 60 Hz`);
console.log(`controller frame: ${median(times.engine).toFixed(0)} ns, heap left ${median(heap.engine).toFixed(1)} bytes per frame`);
console.log(`empty frame callback: ${median(times.empty).toFixed(0)} ns, heap left ${median(heap.empty).toFixed(1)} bytes per frame`);
console.log(`ratio controller/empty (median ns per frame): ${(median(times.engine) / median(times.empty)).toFixed(2)}`);
console.log(`engine's own heap per frame: ${(median(heap.engine) - median(heap.empty)).toFixed(1)} bytes`);
