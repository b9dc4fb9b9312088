// What the program's own (UI) process keeps over show / type / hide cycles, next to the plain
// page program's (bench/keys/plain_page.c), taking turns in one X session. Not a test.
//
//   node bench/keys/ui_memory.mjs [warm] [cycles] [step]      (defaults 50 300 50)
// Needs what run.mjs needs. After `warm` cycles each, and then after every `step` more, the
// private dirty memory of both UI processes is read (the malloc heap, other anonymous memory,
// the rest) and summed up as a trend in KiB a cycle (least squares).
//
// GLYFO_BENCH_HEAPTRACK=glyfo|plain runs that program under heaptrack (Debian package
// heaptrack, with zstd), GLib's slices and WebKit's own allocator sent through malloc so that
// their blocks count one by one, and prints what it allocated after the first reading and
// still held at the last, by backtrace, in bytes a cycle (GLYFO_BENCH_FRAMES frames deep, 14;
// GLYFO_BENCH_GROUPS groups, 12). WebKit's libraries carry no symbols for their own functions:
// those frames are offsets in the library's file (objdump -d shows them). Through malloc the program grows much as it does with WebKit's
// allocator, so the backtraces stand for the ordinary run.
//
// What it found (WebKitGTK 2.50, GTK 3.24; desktop/web/NOTES.md): both programs alike keep a
// user gesture record of WebKit's for every key press and release for the life of the page
// (110-180 B an event with its hash table; ~10 events a cycle), one undo step of the typing
// a cycle, and one more handler GTK's accessibility connects to the window on every show.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { growthBetween, mappedFiles, wrapperScript } from '../lib/heaptrack.mjs';
import { processTree } from '../lib/processes.mjs';
import { benchProgram, gone, inSession, showPicker, sleep, slope, startProgram, stop, tool, xdotool } from '../lib/session.mjs';
import { mappings } from '../lib/smaps.mjs';
import { startPlain, writePage } from './plain_page.mjs';

const exec = promisify(execFile);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const WARM = Number(process.argv[2] ?? 50);
const CYCLES = Number(process.argv[3] ?? 300);
const STEP = Number(process.argv[4] ?? 50);
const TRACED = process.env.GLYFO_BENCH_HEAPTRACK ?? '';
const FRAMES = Number(process.env.GLYFO_BENCH_FRAMES ?? 14);
const GROUPS = Number(process.env.GLYFO_BENCH_GROUPS ?? 12);

// The program itself, or a script that runs it under heaptrack into `dir`/<which>.zst.
function launcher(program, which, dir) {
  if (TRACED !== which) return program;
  const script = path.join(dir, `${which}-under-heaptrack`);
  fs.writeFileSync(script, wrapperScript(program, path.join(dir, which)));
  fs.chmodSync(script, 0o755);
  return script;
}

// The process of that command name (its first 15 characters) at or below `pid`: the program
// below heaptrack's script.
function named(pid, name) {
  for (const each of processTree(pid)) {
    try {
      if (fs.readFileSync(`/proc/${each}/comm`, 'utf8').trim() === name.slice(0, 15)) return each;
    } catch {
      // gone meanwhile
    }
  }
  throw new Error(`no process ${name} below ${pid}`);
}

// Ends the program itself and waits for `child` (heaptrack's script above it, or the program)
// to exit, then `end`: heaptrack's script, signalled itself, leaves the program running and
// its recording unwritten.
async function endProgram(child, pid, end) {
  if (!gone(child)) {
    const exited = new Promise((resolve) => child.on('exit', resolve));
    process.kill(pid);
    await Promise.race([exited, sleep(60000)]);
  }
  await end();
}

// Seconds since the process started (the clock of a heaptrack recording), to 10 ms.
function age(pid, ticks) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const started = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]) / ticks;
  return Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]) - started;
}

// Private dirty KiB of the process by kind of mapping.
function dirty(pid) {
  const sums = { heap: 0, anonymous: 0, rest: 0 };
  for (const m of mappings(pid)) sums[m.kind === 'heap' || m.kind === 'anonymous' ? m.kind : 'rest'] += m.dirty;
  return { ...sums, total: sums.heap + sums.anonymous + sums.rest };
}

async function main() {
  const pixels = tool('glyfo_key_pixels');
  const program = benchProgram();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'glyfo-ui-memory-'));
  const page = path.join(dir, 'page.html');
  writePage(page, root);
  const ticks = Number((await exec('getconf', ['CLK_TCK'])).stdout);
  const all = [];
  const traced = () => all.find((p) => p.name === TRACED);
  try {
    const started = await startProgram(launcher(program, 'glyfo', dir));
    const glyfo = { name: 'glyfo', dir, end: started.end, shortcut: 'ctrl+shift+super+e' };
    all.push(glyfo);
    glyfo.pid = named(started.child.pid, path.basename(program));
    glyfo.end = () => endProgram(started.child, glyfo.pid, started.end);
    glyfo.id = await showPicker();
    const plain = await startPlain(launcher(tool('glyfo_plain_page'), 'plain', dir), page);
    const other = { name: 'plain', dir, end: () => stop(plain.child), id: plain.id };
    all.push(other);
    other.pid = named(plain.child.pid, 'glyfo_plain_page');
    other.shortcut = `signal:${other.pid}`;
    other.end = () => endProgram(plain.child, other.pid, () => stop(plain.child));
    await xdotool('mousemove', '300', '300'); // keys go to the window under the pointer
    for (const p of all) p.readings = [];
    const run = (p, n) => exec(pixels, ['cycles', String(p.id), '40', String(n), p.shortcut, 'cat'], { timeout: n * 10000 });
    const read = async (done) => {
      await sleep(3000); // the last cycle's work is over
      for (const p of all) p.readings.push({ done, at: age(p.pid, ticks) - 1.5, ...dirty(p.pid) });
      if (traced()) traced().mapped = mappedFiles(traced().pid);
      console.log(`after ${done} cycles past the first ${WARM}, private dirty: ` +
        all.map((p) => `${p.name} ${(p.readings.at(-1).total / 1024).toFixed(2)} MiB`).join(', '));
    };
    for (const p of all) await run(p, WARM);
    await read(0);
    for (let done = STEP; done <= CYCLES; done += STEP) {
      for (const p of all) await run(p, STEP);
      await read(done);
    }
  } finally {
    for (const p of all) await p.end();
  }
  try {
    await report(all, traced());
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function report(all, traced) {
  console.log(`\nUI process, private dirty memory over ${CYCLES} cycles after the first ${WARM}: trend in KiB a cycle`);
  console.log('| program | all | malloc heap | other anonymous | the rest | first -> last reading |');
  console.log('|---|---|---|---|---|---|');
  for (const p of all) {
    const trend = (kind) => slope(p.readings.map((r) => [r.done, r[kind]])).toFixed(2);
    const [first, last] = [p.readings[0], p.readings.at(-1)];
    console.log(`| ${p.name}${p.name === TRACED ? ' (under heaptrack, which keeps its own books in the process)' : ''} | ${trend('total')} | ${trend('heap')} | ${trend('anonymous')} | ${trend('rest')} | ` +
      `${(first.total / 1024).toFixed(2)} -> ${(last.total / 1024).toFixed(2)} MiB |`);
  }
  if (traced) {
    const [first, last] = [traced.readings[0], traced.readings.at(-1)];
    const cycles = last.done - first.done;
    const file = path.join(traced.dir, `${TRACED}.zst`);
    for (let size = -1; size !== fs.statSync(file).size; await sleep(1000)) size = fs.statSync(file).size; // written out
    const { total, groups } = await growthBetween(file, first.at, last.at, FRAMES, traced.mapped);
    console.log(`\n${TRACED} under heaptrack: allocated after the first reading and live at the last, ` +
      `${total} bytes = ${(total / cycles).toFixed(0)} bytes a cycle; the ${GROUPS} largest by backtrace:`);
    for (const g of groups.slice(0, GROUPS)) {
      console.log(`\n${(g.bytes / cycles).toFixed(1)} bytes a cycle (${g.bytes} bytes, ${(g.count / cycles).toFixed(2)} blocks a cycle)`);
      for (const frame of g.frames) console.log(`    ${frame}`);
    }
  }
}

await inSession(import.meta.url, main);
