// CPU ticks and PSS of a process and everything it started, read from /proc, for the benchmarks.
import { readdirSync, readFileSync } from 'node:fs';

export const children = (pid) => {
  try {
    return readdirSync(`/proc/${pid}/task`).flatMap((t) => readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').split(' ').filter(Boolean).map(Number));
  } catch {
    return [];
  }
};
export const tree = (pid) => [pid, ...children(pid).flatMap(tree)];
const ticks = (pid) => {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
};
const pssKiB = (pid) => {
  try {
    return Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
  } catch {
    return 0;
  }
};
export const treeTicks = (root) => tree(root).reduce((sum, pid) => sum + ticks(pid), 0);
export const treePss = (root) => tree(root).reduce((sum, pid) => sum + pssKiB(pid), 0);

const HZ = 100;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : 'n/a');

// Programs measured side by side, so the machine's noise hits all alike: after a settling pause, `rounds` rounds
// of `seconds` each; CPU as the median % of one core per program tree, PSS in MiB at the end. Prints the table.
export async function measureSideBySide(roots, { rounds, seconds, settleMs = 8000 }) {
  const names = Object.keys(roots);
  const samples = Object.fromEntries(names.map((n) => [n, []]));
  await pause(settleMs);
  for (let round = 0; round < rounds; round++) {
    const start = Object.fromEntries(names.map((n) => [n, treeTicks(roots[n])]));
    await pause(seconds * 1000);
    for (const n of names) samples[n].push((100 * (treeTicks(roots[n]) - start[n])) / HZ / seconds);
  }
  const cpu = Object.fromEntries(names.map((n) => [n, median(samples[n])]));
  const pss = Object.fromEntries(names.map((n) => [n, treePss(roots[n]) / 1024]));
  console.log(`${rounds} rounds of ${seconds} s, all programs side by side; CPU in % of one core (median), PSS in MiB`);
  for (const n of names) console.log(`${n.padEnd(8)} CPU ${cpu[n].toFixed(1).padStart(6)} %   PSS ${pss[n].toFixed(0).padStart(5)} MiB`);
  return { cpu, pss };
}
