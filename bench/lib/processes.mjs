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

/** A field of the process's smaps_rollup ('Pss', 'Private_Dirty', ...) in KiB; 0 for a process that is gone. */
export function memoryKiB(pid, field = 'Pss') {
  try {
    return Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
  } catch {
    return 0;
  }
}

/** Proportional set size in KiB; 0 for a process that is gone. */
export const pssKiB = (pid) => memoryKiB(pid, 'Pss');

// The helper processes WebKit starts, by the start of their command name (at most 15 characters).
const ROLES = [['WebKitWebProces', 'web'], ['WebKitNetworkPr', 'network']];
const WEB = ROLES[0][0];

/** The web processes below the process, the first started first. */
export const webProcesses = (pid) =>
  processTree(pid).filter((each) => {
    try {
      return fs.readFileSync(`/proc/${each}/comm`, 'utf8').startsWith(WEB);
    } catch {
      return false; // gone meanwhile
    }
  });

/**
 * PSS in MiB (or another smaps_rollup field) of the process ('program'), its web and network
 * processes, the rest ('other'), and their 'total'. PSS shares a library's pages among the
 * processes that map it, so it moves when another program starts or stops; Private_Dirty does not.
 */
export function pssByRole(pid, field = 'Pss') {
  const sums = { program: 0, web: 0, network: 0, other: 0, total: 0 };
  for (const each of processTree(pid)) {
    let name = '';
    try {
      name = fs.readFileSync(`/proc/${each}/comm`, 'utf8').trim();
    } catch {
      continue; // gone meanwhile
    }
    const role = each === pid ? 'program' : (ROLES.find(([start]) => name.startsWith(start))?.[1] ?? 'other');
    const mib = memoryKiB(each, field) / 1024;
    sums[role] += mib;
    sums.total += mib;
  }
  return sums;
}
