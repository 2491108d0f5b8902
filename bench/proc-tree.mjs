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
