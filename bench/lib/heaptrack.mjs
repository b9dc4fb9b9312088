// Reads a heaptrack recording (heaptrack 1.4's interpreted format, compressed with zstd): what
// was allocated between two moments and still lives at the second, by backtrace.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import readline from 'node:readline';

/**
 * Runs `program` under heaptrack with GLib's slices and WebKit's own allocator sent through
 * malloc (G_SLICE=always-malloc, Malloc=1), so that their blocks are seen one by one: the text
 * of a shell script that does so and writes `output`.zst.
 */
export const wrapperScript = (program, output) =>
  `#!/bin/sh\nexport G_SLICE=always-malloc Malloc=1\nexec heaptrack -o '${output}' '${program}' "$@"\n`;

/**
 * The files mapped into the running process `pid`: [{ start, end, offset, file }] (BigInt
 * addresses), to name a frame of a library without symbols by its offset in the file.
 */
export function mappedFiles(pid) {
  return fs.readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n').flatMap((line) => {
    const m = /^([0-9a-f]+)-([0-9a-f]+) \S+ ([0-9a-f]+) \S+ \d+\s+(\/.*)$/.exec(line);
    return m ? [{ start: BigInt(`0x${m[1]}`), end: BigInt(`0x${m[2]}`), offset: BigInt(`0x${m[3]}`), file: m[4] }] : [];
  });
}

/**
 * The allocations of the recording `file` live at `to` but not at `from` (seconds on the
 * recording's clock, which starts with the program), grouped by their innermost `depth` frames:
 * [{ bytes, count, frames: ['function [library]', ...] }], the largest change first, and the
 * total. A frame without a function name is named by its offset in its library where `mapped`
 * (mappedFiles of the process while it ran) holds it. Numbers in the file are hexadecimal; strings, instruction pointers and traces count
 * from 1, allocation records from 0.
 */
export async function growthBetween(file, from, to, depth = 14, mapped = []) {
  const input = spawn('zstdcat', [file], { stdio: ['ignore', 'pipe', 'inherit'] });
  const strings = [null];
  const ips = [null];
  const traces = [null];
  const infos = []; // [size, trace]
  const live = [];
  const moments = [from * 1000, to * 1000];
  const snapshots = [];
  for await (const line of readline.createInterface({ input: input.stdout, crlfDelay: Infinity })) {
    const rest = line.slice(2);
    switch (line[0]) {
      case '+':
        live[parseInt(rest, 16)] += 1;
        break;
      case '-':
        live[parseInt(rest, 16)] -= 1;
        break;
      case 'a': {
        const [size, trace] = rest.split(' ');
        infos.push([parseInt(size, 16), parseInt(trace, 16)]);
        live.push(0);
        break;
      }
      case 't': {
        const [ip, parent] = rest.split(' ');
        traces.push([parseInt(ip, 16), parseInt(parent, 16)]);
        break;
      }
      case 'i':
        ips.push(rest.split(' ').map((n) => parseInt(n, 16)));
        break;
      case 's':
        strings.push(rest.slice(rest.indexOf(' ') + 1));
        break;
      case 'c': {
        const now = parseInt(rest, 16);
        while (moments.length && now >= moments[0]) {
          snapshots.push(live.slice());
          moments.shift();
        }
        break;
      }
      default:
    }
  }
  while (snapshots.length < 2) snapshots.push(live.slice()); // the recording ended first
  const [before, after] = snapshots;
  const frameOf = (ip) => {
    const [address, module, fn] = ips[ip];
    const library = module ? strings[module].split('/').at(-1) : '?';
    if (fn) return `${strings[fn].slice(0, 120)} [${library}]`;
    const at = BigInt(address);
    const map = mapped.find((m) => m.start <= at && at < m.end);
    return map ? `${map.file.split('/').at(-1)}+0x${(at - map.start + map.offset).toString(16)}` : `0x${address.toString(16)} [${library}]`;
  };
  const framesOf = (trace) => {
    const frames = [];
    for (let t = trace; t && frames.length < depth; t = traces[t][1]) frames.push(frameOf(traces[t][0]));
    return frames;
  };
  const groups = new Map();
  let total = 0;
  infos.forEach(([size, trace], i) => {
    const change = (after[i] ?? 0) - (before[i] ?? 0);
    if (!change) return;
    total += change * size;
    const key = framesOf(trace).join('\n');
    const group = groups.get(key) ?? { bytes: 0, count: 0, frames: key.split('\n') };
    group.bytes += change * size;
    group.count += change;
    groups.set(key, group);
  });
  return { total, groups: [...groups.values()].sort((a, b) => Math.abs(b.bytes) - Math.abs(a.bytes)) };
}
