// Where the web process's memory goes, step by step, next to the plain page's: PSS by kind of
// mapping (heap, anonymous, shared frame buffers, fonts, libraries) when the page is ready,
// shown, typed into and hidden, for the program and the plain page of bench/keys/run.mjs,
// interleaved, several rounds; prints medians, the mappings that grew most, and the files
// whose PSS over all processes differs most between the two. Not a test.
//
//   node bench/keys/memory_steps.mjs [rounds]
// Needs what run.mjs needs; starts its own X session unless GLYFO_BENCH_INNER is set.
//
// Library and font PSS is shared with every other process that maps the same file, other
// people's WebKit programs on the machine included: compare heap and anonymous memory, which
// are the process's own.
//
// Knobs (environment):
//   GLYFO_BENCH_LATE_MS   a last reading that long after the hide (default 15000)
//   GLYFO_BENCH_FILES     how many files the comparison by file lists (default 25)
//   GLYFO_BENCH_VARIANTS  "name:VAR=value|VAR2=value;name2:..." runs the program once more a
//                         round for each, with those variables set. Two are the script's own:
//                         BENCH_LOG=FILE keeps the program's output (with JSC_logGC=1, the
//                         web process's collections) and marks the steps in it; BENCH_GDB=CMD
//                         runs a gdb command in the web process half a second after the hide
//                         (an experiment's shortcut: what would calling X there save?);
//                         BENCH_PROGRAM=FILE runs that build of the program instead
//   GLYFO_BENCH_DUMP=DIR  keeps each reading's smaps of the web process in DIR, numbered;
//                         with GLYFO_BENCH_DUMP_REGIONS=1 also the contents of its anonymous
//                         regions of 1 MiB and more, to tell pixels from script data
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { processTree, webProcesses } from '../lib/processes.mjs';
import { mappings } from '../lib/smaps.mjs';
import { benchProgram, inSession, median, pointerAway, showPicker, sleep, startProgram, stop, xdotool } from '../lib/session.mjs';
import { startPlain, writePage } from './plain_page.mjs';

const exec = promisify(execFile);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const ROUNDS = Number(process.argv[2] ?? 3);
const LATE = Number(process.env.GLYFO_BENCH_LATE_MS ?? 15000);
const TYPED = 'so happy we finally won the big game now';
const KINDS = ['heap', 'anonymous', 'shared memory', 'fonts', 'libraries', 'other files', 'stacks', 'kernel', 'total'];

// Keeps the web process's smaps and, if asked, its big anonymous regions (see the knobs).
let dumps = 0;
function dump(web, list) {
  const dir = process.env.GLYFO_BENCH_DUMP;
  if (!dir) return;
  const name = String(dumps++).padStart(3, '0');
  try {
    fs.writeFileSync(path.join(dir, `${name}.smaps`), fs.readFileSync(`/proc/${web}/smaps`));
    if (!process.env.GLYFO_BENCH_DUMP_REGIONS) return;
    const fd = fs.openSync(`/proc/${web}/mem`, 'r');
    try {
      for (const m of list.filter((each) => each.kind === 'anonymous' && each.pss >= 1024 && each.size <= 65536)) {
        const buffer = Buffer.alloc(m.size * 1024);
        fs.readSync(fd, buffer, 0, buffer.length, parseInt(m.start, 16));
        fs.writeFileSync(path.join(dir, `${name}-${m.start}.bin`), buffer);
      }
    } finally {
      fs.closeSync(fd);
    }
  } catch {
    // gone meanwhile, or a region unreadable: that reading is kept in part
  }
}

// One reading: the web process's PSS by kind and its mappings (for the biggest changes), and
// PSS by file over every process of the program.
function reading(pid) {
  const web = webProcesses(pid)[0];
  const list = mappings(web);
  dump(web, list);
  // PSS by path over every process of the program, for the comparison by file.
  const everywhere = new Map();
  for (const each of processTree(pid)) {
    for (const m of mappings(each)) {
      const name = m.path.replace(/^\/usr\/lib\//, '/lib/') || '(anonymous)'; // one file under either name
      everywhere.set(name, (everywhere.get(name) ?? 0) + m.pss);
    }
  }
  const kinds = Object.fromEntries(KINDS.map((k) => [k, 0]));
  for (const m of list) {
    kinds[m.kind] += m.pss;
    kinds.total += m.pss;
  }
  return { kinds, list, everywhere };
}

// Types "party" and five BackSpaces, key by key, then the sentence; the first part's times.
async function type(tools, windowId) {
  await pointerAway();
  await sleep(500);
  const { stdout } = await exec(tools.pixels, ['keys', String(windowId), '250', 'p', 'a', 'r', 't', 'y', 'BackSpace',
    'BackSpace', 'BackSpace', 'BackSpace', 'BackSpace']);
  await sleep(300);
  await exec(tools.pixels, ['type', String(windowId), '250', '30', TYPED]);
  return stdout.trim().split('\n').map((line) => Number(line.split(' ')[1]));
}

async function runGlyfo(tools, extra = {}) {
  const stdio = extra.BENCH_LOG ? ['ignore', fs.openSync(extra.BENCH_LOG, 'a'), fs.openSync(extra.BENCH_LOG, 'a')] : 'ignore';
  const { child, end } = await startProgram(extra.BENCH_PROGRAM ?? tools.program, { env: extra, stdio });
  const steps = {};
  try {
    await sleep(1000);
    const note = (what) => extra.BENCH_LOG && fs.appendFileSync(extra.BENCH_LOG, `=== ${what}\n`);
    note('ready');
    steps.ready = reading(child.pid);
    const id = await showPicker();
    await sleep(1500);
    note('shown');
    steps.shown = reading(child.pid);
    const first = await type(tools, id);
    await sleep(300);
    steps.typed = reading(child.pid);
    note('typed');
    await xdotool('key', '--delay', '40', 'Escape', 'Escape');
    const hidden = Date.now();
    if (extra.BENCH_GDB) {
      // An experiment: a call made in the web process shortly after the hide.
      await sleep(500);
      const t = Date.now();
      const gdb = ['-p', String(webProcesses(child.pid)[0]), '-batch', '-iex', 'set auto-solib-add off',
        '-ex', 'sharedlibrary libc.so', '-ex', 'sharedlibrary libjavascriptcoregtk', '-ex', extra.BENCH_GDB];
      await exec('gdb', gdb).then(
        (r) => console.log(r.stdout.slice(-600)),
        (e) => console.log(String(e.stderr ?? e).slice(-1500)),
      );
      console.log(`gdb took ${Date.now() - t} ms`);
    }
    await sleep(3000 - (Date.now() - hidden));
    steps['hidden 3 s'] = reading(child.pid);
    await sleep(LATE - 3000);
    steps[`hidden ${LATE / 1000} s`] = reading(child.pid);
    // The keys of the next show, next to the first show's: what the time hidden cost them.
    await showPicker();
    await sleep(1500);
    const again = await type(tools, id);
    await xdotool('key', '--delay', '40', 'Escape', 'Escape');
    console.log(`  keys, first show: ${first.join(' ')} (median ${median(first).toFixed(1)} ms); ` +
      `next show: ${again.join(' ')} (median ${median(again).toFixed(1)} ms)`);
    Object.defineProperty(steps, 'keys', { value: { first: median(first), again: median(again) }, enumerable: false });
    return steps;
  } finally {
    await end();
  }
}

async function runPlain(tools) {
  const { child, id } = await startPlain(tools.plain, tools.page);
  const steps = {};
  try {
    await sleep(2500);
    steps.shown = reading(child.pid);
    await type(tools, id);
    await sleep(300);
    steps.typed = reading(child.pid);
    await sleep(3000);
    steps['idle 3 s'] = reading(child.pid);
    await sleep(LATE - 3000);
    steps[`idle ${LATE / 1000} s`] = reading(child.pid);
    return steps;
  } finally {
    await stop(child);
  }
}

function table(name, rounds) {
  const steps = Object.keys(rounds[0]);
  console.log(`\n${name}: web process PSS by kind of mapping, MiB, medians over ${rounds.length} rounds`);
  console.log(`| kind | ${steps.join(' | ')} |`);
  console.log(`|---|${steps.map(() => '---|').join('')}`);
  for (const kind of KINDS) {
    const cells = steps.map((s) => (median(rounds.map((r) => r[s].kinds[kind])) / 1024).toFixed(1));
    console.log(`| ${kind} | ${cells.join(' | ')} |`);
  }
  // The mappings that grew most from the first step to the last, in the last round.
  const last = rounds[rounds.length - 1];
  const before = new Map(last[steps[0]].list.map((m) => [m.start, m]));
  const grown = last[steps[steps.length - 1]].list
    .map((m) => ({ ...m, grew: m.pss - (before.get(m.start)?.pss ?? 0) }))
    .sort((a, b) => b.grew - a.grew)
    .slice(0, 12);
  console.log(`biggest growth ${steps[0]} -> ${steps[steps.length - 1]} (last round), KiB:`);
  for (const m of grown) {
    console.log(`  +${m.grew} pss ${m.pss} size ${m.size} ${m.perms} ${m.path || '(anonymous)'}`);
  }
}

async function main() {
  const bench = path.join(root, 'build', 'bench');
  const tools = {
    program: benchProgram(),
    pixels: path.join(bench, 'glyfo_key_pixels'),
    plain: path.join(bench, 'glyfo_plain_page'),
    page: path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'glyfo-plain-')), 'page.html'),
  };
  writePage(tools.page, root);
  // GLYFO_BENCH_VARIANTS="name:VAR=value|VAR2=value;name2:..." runs the program once more a
  // round for each, with those variables set.
  const variants = Object.fromEntries((process.env.GLYFO_BENCH_VARIANTS ?? '').split(';').filter(Boolean).map((v) => {
    const [name, rest = ''] = v.trim().split(/:(.*)/s);
    const env = Object.fromEntries(rest.split('|').filter(Boolean).map((pair) => pair.split(/=(.*)/s).slice(0, 2)));
    return [name, env];
  }));
  const results = { glyfo: [], plain: [], ...Object.fromEntries(Object.keys(variants).map((v) => [v, []])) };
  const names = Object.keys(results);
  for (let round = 0; round < ROUNDS; round++) {
    const order = names.map((_, i) => names[(i + round) % names.length]);
    for (const which of order) {
      const steps = await (which === 'plain' ? runPlain(tools) : runGlyfo(tools, variants[which] ?? {}));
      results[which].push(steps);
      console.log(`round ${round} ${which}: ` +
        Object.entries(steps).map(([s, r]) => `${s} ${(r.kinds.total / 1024).toFixed(1)}`).join(', ') + ' MiB');
    }
  }
  for (const name of names) table(name, results[name]);
  for (const name of names.filter((n) => n !== 'plain')) {
    const r = results[name];
    console.log(`${name}: median key, first show ${median(r.map((x) => x.keys.first)).toFixed(1)} ms, ` +
      `next show ${median(r.map((x) => x.keys.again)).toFixed(1)} ms`);
  }
  // The files and anonymous memory (all processes, last step of the last round) that differ most.
  const last = (rounds) => Object.values(rounds[rounds.length - 1]).at(-1).everywhere;
  const g = last(results.glyfo);
  const p = last(results.plain);
  const differences = [...new Set([...g.keys(), ...p.keys()])]
    .map((file) => ({ file, g: g.get(file) ?? 0, p: p.get(file) ?? 0 }))
    .sort((a, b) => Math.abs(b.g - b.p) - Math.abs(a.g - a.p))
    .slice(0, Number(process.env.GLYFO_BENCH_FILES ?? 25));
  console.log('\nall processes, last step, PSS by file: Glyfo vs plain page, KiB');
  for (const d of differences) console.log(`  ${d.g - d.p > 0 ? '+' : ''}${d.g - d.p} (${d.g} vs ${d.p}) ${d.file}`);
}

await inSession(import.meta.url, main);
