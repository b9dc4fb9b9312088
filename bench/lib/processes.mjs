// What the benchmarks read of a program's processes in /proc.
import fs from 'node:fs';

/** The process and every process below it, parents first. */
export function processTree(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) {
    for (const entry of fs.readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
        if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === all[i]) all.push(Number(entry));
      } catch {
        // gone meanwhile
      }
    }
  }
  return all;
}

/** Proportional set size in KiB; 0 for a process that is gone. */
export function pssKiB(pid) {
  try {
    return Number(/Pss:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
  } catch {
    return 0;
  }
}
