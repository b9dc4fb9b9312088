// Where a process's memory lies, from /proc/PID/smaps: PSS summed by kind of mapping.
import fs from 'node:fs';

// The kind of a mapping by its path: the heap, anonymous memory, shared frame buffers,
// fonts, libraries, other files.
function kindOf(pathname) {
  if (!pathname) return 'anonymous';
  if (pathname === '[heap]') return 'heap';
  if (pathname.startsWith('[stack')) return 'stacks';
  if (pathname.startsWith('[anon:')) return 'anonymous';
  if (pathname.startsWith('[')) return 'kernel';
  if (pathname.startsWith('/memfd:') || pathname.startsWith('/dev/shm/')) return 'shared memory';
  if (/\.(ttf|otf|ttc|pcf|woff2?)(\.gz)?( \(deleted\))?$/i.test(pathname)) return 'fonts';
  if (/\.so(\.[\d.]+)?( \(deleted\))?$/.test(pathname)) return 'libraries';
  return 'other files';
}

/**
 * The mappings of a process: { start, size, perms, path, kind, pss, rss, anonymous, swap,
 * dirty (Private_Dirty) } in KiB; an empty list for a process that is gone.
 */
export function mappings(pid) {
  let text = '';
  try {
    text = fs.readFileSync(`/proc/${pid}/smaps`, 'utf8');
  } catch {
    return [];
  }
  const list = [];
  let current = null;
  for (const line of text.split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      current = {
        start: head[1],
        size: (parseInt(head[2], 16) - parseInt(head[1], 16)) / 1024,
        perms: head[3],
        path: head[4],
        kind: kindOf(head[4]),
        pss: 0,
        rss: 0,
        anonymous: 0,
        swap: 0,
        dirty: 0,
      };
      list.push(current);
      continue;
    }
    const field = /^(Pss|Rss|Anonymous|Swap|Private_Dirty):\s+(\d+) kB/.exec(line);
    if (field && current) current[field[1] === 'Private_Dirty' ? 'dirty' : field[1].toLowerCase()] = Number(field[2]);
  }
  return list;
}
