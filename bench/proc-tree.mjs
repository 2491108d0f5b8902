// CPU ticks, wake-ups and PSS of a process and everything it started, read from /proc, for the benchmarks.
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
const read = (path) => {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return '';
  }
};
export const treeTicks = (root) => tree(root).reduce((sum, pid) => sum + ticks(pid), 0);
export const treePss = (root) => tree(root).reduce((sum, pid) => sum + pssKiB(pid), 0);

/** Voluntary context switches (a thread going to sleep, so each one ends a wake-up) of every thread in the tree,
 *  keyed "process/thread" by their names plus the thread id, so a breakdown names each source. */
export function treeSwitches(root) {
  const out = new Map();
  for (const pid of tree(root)) {
    const proc = read(`/proc/${pid}/comm`).trim() || String(pid);
    let tids = [];
    try {
      tids = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      const status = read(`/proc/${pid}/task/${tid}/status`);
      const n = Number(/^voluntary_ctxt_switches:\s+(\d+)/m.exec(status)?.[1] ?? 0);
      const name = read(`/proc/${pid}/task/${tid}/comm`).trim();
      out.set(`${proc}/${name}#${tid}`, n);
    }
  }
  return out;
}
const sumOf = (map) => [...map.values()].reduce((a, b) => a + b, 0);

/** Wake-ups per second of each thread between two `treeSwitches` readings, grouped by "process/thread" name. */
export function wakeupSources(before, after, seconds) {
  const byName = new Map();
  for (const [key, n] of after) {
    const delta = n - (before.get(key) ?? 0);
    if (delta <= 0) continue;
    const name = key.replace(/#\d+$/, '');
    byName.set(name, (byName.get(name) ?? 0) + delta / seconds);
  }
  return [...byName.entries()].sort((a, b) => b[1] - a[1]);
}

/** Proportional memory of the tree by kind of mapping (heap, GL and shared buffers, files, stacks), in MiB. */
export function treePssByKind(root) {
  const kinds = new Map();
  for (const pid of tree(root)) {
    const proc = read(`/proc/${pid}/comm`).trim();
    let kind = 'other';
    for (const line of read(`/proc/${pid}/smaps`).split('\n')) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
      if (head) {
        const what = head[1];
        kind = what === '' ? 'anonymous' : what === '[heap]' ? 'heap' : what.startsWith('[stack') ? 'stacks'
          : /\/dev\/(dri|shm)|memfd:|SYSV|\(deleted\)/.test(what) ? `shared buffers (${what.replace(/^.*\//, '').slice(0, 24)})`
            : what.startsWith('/') ? 'files' : what;
        continue;
      }
      const pss = /^Pss:\s+(\d+)/.exec(line);
      if (pss) {
        const key = `${proc}: ${kind}`;
        kinds.set(key, (kinds.get(key) ?? 0) + Number(pss[1]) / 1024);
      }
    }
  }
  return [...kinds.entries()].filter(([, mib]) => mib >= 1).sort((a, b) => b[1] - a[1]);
}

const HZ = 100;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : 'n/a');

// Programs measured side by side, so the machine's noise hits all alike: after a settling pause, `rounds` rounds
// of `seconds` each; CPU as the median % of one core per program tree, wake-ups as the median per second, PSS in
// MiB at the end. `frames` (optional, per program) reads a count of frames drawn, so a side that stopped drawing
// shows as such; it is read between the measured stretches, and what a read sets off in a program (a script run
// by the driver and the collector's timers after it, a signal) settles for `quietMs` before a stretch starts.
// Prints the table, and with `sources` the busiest threads of each program over the measured stretches.
export async function measureSideBySide(roots, { rounds, seconds, settleMs = 8000, quietMs = 2000, frames = {}, sources = false }) {
  const names = Object.keys(roots);
  const cpuSamples = Object.fromEntries(names.map((n) => [n, []]));
  const wakeSamples = Object.fromEntries(names.map((n) => [n, []]));
  const frameSamples = Object.fromEntries(names.map((n) => [n, []]));
  const byThread = Object.fromEntries(names.map((n) => [n, new Map()]));
  await pause(settleMs);
  // A side whose count cannot be read shows no frame rate, and the reason is printed with the table.
  const unread = new Map();
  const readFrames = async () => Object.fromEntries(await Promise.all(names.map(async (n) =>
    [n, frames[n] ? await frames[n]().catch((error) => {
      unread.set(n, String(error?.message ?? error).slice(0, 300));
      return null;
    }) : null])));
  for (let round = 0; round < rounds; round++) {
    const f0 = await readFrames();
    const framesFrom = Date.now();
    if (Object.keys(frames).length) await pause(quietMs);
    const start = Object.fromEntries(names.map((n) => [n, treeTicks(roots[n])]));
    const s0 = Object.fromEntries(names.map((n) => [n, treeSwitches(roots[n])]));
    const began = Date.now();
    await pause(seconds * 1000);
    const s1 = Object.fromEntries(names.map((n) => [n, treeSwitches(roots[n])]));
    const elapsed = (Date.now() - began) / 1000;
    for (const n of names) {
      cpuSamples[n].push((100 * (treeTicks(roots[n]) - start[n])) / HZ / elapsed);
      const perThread = wakeupSources(s0[n], s1[n], elapsed);
      wakeSamples[n].push(perThread.reduce((a, [, r]) => a + r, 0));
      for (const [k, r] of perThread) byThread[n].set(k, (byThread[n].get(k) ?? 0) + r / rounds);
    }
    const f1 = await readFrames();
    const framesOver = (Date.now() - framesFrom) / 1000;
    for (const n of names) if (f0[n] !== null && f1[n] !== null) frameSamples[n].push((f1[n] - f0[n]) / framesOver);
  }
  const cpu = Object.fromEntries(names.map((n) => [n, median(cpuSamples[n])]));
  const wakeups = Object.fromEntries(names.map((n) => [n, median(wakeSamples[n])]));
  const fps = Object.fromEntries(names.map((n) => [n, frameSamples[n].length ? median(frameSamples[n]) : null]));
  const pss = Object.fromEntries(names.map((n) => [n, treePss(roots[n]) / 1024]));
  console.log(`${rounds} rounds of ${seconds} s, all programs side by side; CPU in % of one core (median), wake-ups per s `
    + '(median, voluntary switches of every thread), frames drawn per s (median), PSS in MiB');
  const width = Math.max(8, ...names.map((n) => n.length));
  for (const n of names) {
    const drawn = fps[n] === null ? '' : `   frames ${fps[n].toFixed(1).padStart(5)} /s`;
    console.log(`${n.padEnd(width)} CPU ${cpu[n].toFixed(2).padStart(6)} %   wake-ups ${wakeups[n].toFixed(1).padStart(6)} /s`
      + `   PSS ${pss[n].toFixed(0).padStart(5)} MiB${drawn}`);
  }
  for (const [n, why] of unread) console.log(`  ${n}: frames not read (${why})`);
  if (sources) {
    for (const n of names) {
      const top = [...byThread[n].entries()].sort((a, b) => b[1] - a[1]).filter(([, r]) => r >= 0.05).slice(0, 12);
      console.log(`  ${n} wake-ups by thread: ${top.map(([k, r]) => `${k} ${r.toFixed(1)}`).join(', ') || 'none'}`);
    }
  }
  return { cpu, wakeups, pss, fps, unread };
}
