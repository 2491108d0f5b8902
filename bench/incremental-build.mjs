// Edit-build loop of the test build: `scripts/build test` with nothing changed and after a one-line page change,
// each against a no-op `cmake --build` of the same folder, and which steps the page change ran.
// Usage: node bench/incremental-build.mjs   (after scripts/build test; the page file is put back afterwards)
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { join } from 'node:path';

const root = fileURLToPath(new URL('..', import.meta.url));
const build = join(root, 'build', 'test');
// A page module whose one added line reaches the built pages (a statement with an effect is kept by the minifier).
const pageFile = join(root, 'apps', 'pet', 'src', 'main.tsx');
const ROUNDS = 3;

// Runs a command; returns its wall time in seconds and what it printed.
function timed(command, args) {
  const start = process.hrtime.bigint();
  const output = execFileSync(command, args, { cwd: root, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, CRITTERPAL_DEPS_READY: '1' } });
  return { seconds: Number(process.hrtime.bigint() - start) / 1e9, output };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const noop = () => timed('cmake', ['--build', build]).seconds;
const scriptBuild = () => timed(join(root, 'scripts', 'build'), ['test']);
// The steps ninja ran, by what it printed for them ("[3/8] Building the pages into ...").
const steps = (output) => output.split('\n').map((line) => /^\[\d+\/\d+\] (.*)$/.exec(line)?.[1]).filter(Boolean)
  .filter((step) => !step.startsWith('Re-checking globbed'));

scriptBuild();
const baseline = [], unchanged = [], edited = [];
let ranAfterEdit = [];
const original = readFileSync(pageFile, 'utf8');
const restore = () => writeFileSync(pageFile, original);
process.once('SIGINT', () => { restore(); process.exit(130); });
try {
  for (let round = 0; round < ROUNDS; round++) {
    baseline.push(noop());
    unchanged.push(scriptBuild().seconds);
    writeFileSync(pageFile, `${original}\n(globalThis as Record<string, unknown>).__buildBench = ${Date.now()};\n`);
    const run = scriptBuild();
    edited.push(run.seconds);
    ranAfterEdit = steps(run.output);
    restore();
    scriptBuild();
  }
} finally {
  restore();
}
scriptBuild();

const base = median(baseline);
console.log(`no-op cmake --build: ${base.toFixed(2)} s (median of ${ROUNDS})`);
console.log(`scripts/build test, nothing changed: ${median(unchanged).toFixed(2)} s, ratio ${(median(unchanged) / base).toFixed(1)}`);
console.log(`scripts/build test, one page line changed: ${median(edited).toFixed(2)} s, ratio ${(median(edited) / base).toFixed(1)}`);
console.log(`steps after the page change: ${ranAfterEdit.join('; ')}`);
