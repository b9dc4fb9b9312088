// Key press -> pixels, start and memory of the program next to a plain WebKitGTK page program,
// in one X session, interleaved, several rounds; prints medians and ratios. Not a test.
//
//   node bench/keys/run.mjs [rounds] [cycles]
//   GLYFO_BENCH_AGAINST=path/to/other/glyfo node bench/keys/run.mjs ...   (A/B of two builds)
// Needs the test-hook build (scripts/build-e2e.sh -> build/e2e-program/desktop/glyfo) and
// the bench tools (cmake --build build --target glyfo_key_pixels glyfo_plain_page). Starts its
// own session (scripts/with-session.sh --x11) unless GLYFO_BENCH_INNER is set.
//
// Each round starts both programs afresh, one after the other (which goes first alternates):
// - start to ready: launch until the page holds the whole grid (the program's "picker probe"
//   timing mark; the plain page's own `ready` message once its buttons are in)
// - keys: "party" and five BackSpaces into the shown page, each timed from its XTest press to
//   the window's last XDamage change (nothing changes for SETTLE ms after it)
// - typing: 40 characters at 30 ms a key; how long after the last key the screen stops changing
// - idle PSS of the program and every process it started, 3 s after the typing, in all and for
//   the program's own process, its web process and its network process apart
// - shown again: the window put away and shown once more (as a person calls it the second
//   time), then "heart" and five BackSpaces, timed as the keys above. The first showing pays
//   for what a fresh process has not done yet (JavaScriptCore's code still cold, every emoji
//   drawn for the first time); this one tells the everyday case apart from that. Another word,
//   so that its emoji are not the ones drawn already.
// Then COUNT show / type / hide cycles of the program and of the plain page, taking turns, with
// each process's PSS (and the private dirty memory of the program and its web process) read
// after the first 50 and then GLYFO_BENCH_SAMPLES times (12) spread over the rest, summed up by
// the first and last readings and the least-squares trend, by the floor of each half (see
// `floors`), and then every reading, where a step tells itself from a steady climb. The web
// process's private dirty memory is split there by kind of mapping: the malloc heap, other
// anonymous memory (WebKit's own allocator with the DOM and everything else WebCore keeps,
// JavaScriptCore's heap, malloc's arenas), shared memory (frame buffers).
// GLYFO_BENCH_COLLECT=1 makes every reading one after a collection: both web processes load a
// module of the bench's (cmake --build build --target glyfo_bench_collect; the program runs as
// a copy with it beside its own module), and each reading, 3 s after the cycles, signals both
// to collect their page's JavaScript garbage at once (and malloc to give back free pages),
// and reads them 5 s later; the web process as found is printed beside it. The program itself
// collects its page in full at each hide; left to JavaScriptCore's timing, as the plain page
// is, some of its starts piled up past answers for hundreds of cycles and swung by tens of MiB.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import {
  benchProgram, inSession, median, pointerAway, showPicker, sleep, slope, startProgram, stop, tool, turnOrder, xdotool,
} from '../lib/session.mjs';
import { pssByRole, webProcesses } from '../lib/processes.mjs';
import { mappings } from '../lib/smaps.mjs';
import { showPlain, startPlain, writePage } from './plain_page.mjs';

const exec = promisify(execFile);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const ROUNDS = Number(process.argv[2] ?? 5);
const CYCLES = Number(process.argv[3] ?? 1000);
const SAMPLES = Number(process.env.GLYFO_BENCH_SAMPLES ?? 12); // PSS readings over the cycles
const COLLECT = Boolean(process.env.GLYFO_BENCH_COLLECT);

const BACK = Array(5).fill('BackSpace');
const FIRST_WORD = ['p', 'a', 'r', 't', 'y', ...BACK];
const AGAIN_WORD = ['h', 'e', 'a', 'r', 't', ...BACK];

// Each key from its press to the window's last change, and the frames that change took.
async function timeKeys(tools, windowId, keys) {
  await pointerAway();
  await sleep(500);
  const { stdout } = await exec(tools.pixels, ['keys', String(windowId), String(tools.settle), ...keys]);
  const lines = stdout.trim().split('\n').map((line) => line.split(' '));
  return { times: lines.map((fields) => Number(fields[1])), frames: lines.map((fields) => Number(fields[2])) };
}

async function measure(tools, windowId) {
  const { times, frames } = await timeKeys(tools, windowId, FIRST_WORD);
  await sleep(300);
  const typed = await exec(tools.pixels, ['type', String(windowId), String(tools.settle), '30', TYPED]);
  const lag = Number(/lag ([\d.]+)/.exec(typed.stdout)[1]);
  return { times, frames, lag };
}

const memoryOf = (pid) => {
  const roles = pssByRole(pid);
  return { pss: roles.total, roles };
};

const TYPED = 'so happy we finally won the big game now'; // 40 characters

async function runGlyfo(tools) {
  const { child, ready, end } = await startProgram(tools.program);
  try {
    await sleep(1000);
    const id = await showPicker();
    await sleep(1500);
    const result = await measure(tools, id);
    await xdotool('key', '--delay', '40', 'Escape', 'Escape');
    await sleep(3000);
    const memory = memoryOf(child.pid);
    const again = await timeKeys(tools, await showPicker(), AGAIN_WORD);
    return { ready, ...result, ...memory, again: again.times };
  } finally {
    await end();
  }
}

async function runPlain(tools) {
  const { child, ready, id } = await startPlain(tools.plain, tools.page);
  try {
    await sleep(2500);
    const result = await measure(tools, id);
    await sleep(3000);
    const memory = memoryOf(child.pid);
    await xdotool('key', '--delay', '40', 'Escape', 'Escape');
    await sleep(1000);
    const again = await timeKeys(tools, await showPlain(child), AGAIN_WORD);
    return { ready, ...result, ...memory, again: again.times };
  } finally {
    await stop(child);
  }
}

// A copy of the program whose web processes load the bench's collecting module beside the
// program's own modules (it looks for them beside itself).
function collectingCopy(program) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'glyfo-collect-'));
  const modules = path.join(dir, 'web-extensions');
  fs.mkdirSync(modules);
  const own = path.join(path.dirname(program), 'web-extensions');
  for (const name of fs.existsSync(own) ? fs.readdirSync(own) : []) fs.copyFileSync(path.join(own, name), path.join(modules, name));
  fs.copyFileSync(path.join(collector(), 'glyfo_bench_collect.so'), path.join(modules, 'glyfo_bench_collect.so'));
  fs.copyFileSync(program, path.join(dir, 'glyfo'));
  fs.chmodSync(path.join(dir, 'glyfo'), 0o755);
  return path.join(dir, 'glyfo');
}

function collector() {
  const dir = path.join(root, 'build', 'bench', 'collect');
  if (!fs.existsSync(path.join(dir, 'glyfo_bench_collect.so'))) {
    throw new Error(`${dir}/glyfo_bench_collect.so is missing: cmake --build build --target glyfo_bench_collect`);
  }
  return dir;
}

// A program for the cycles, started and shown once: `run(n)` does n show / type / hide cycles
// and returns their time in ms; `end()` stops the program.
async function cycler(tools, which) {
  if (which === 'plain') {
    const { child, id } = await startPlain(tools.plain, tools.page, COLLECT ? { GLYFO_BENCH_EXTENSIONS: collector() } : {});
    return cyclesOf(tools, child, id, `signal:${child.pid}`, () => stop(child));
  }
  const program = COLLECT ? collectingCopy(tools.program) : tools.program;
  const started = await startProgram(program).catch((error) => {
    if (COLLECT) fs.rmSync(path.dirname(program), { recursive: true, force: true });
    throw error;
  });
  const { child } = started;
  const end = async () => {
    await started.end();
    if (COLLECT) fs.rmSync(path.dirname(program), { recursive: true, force: true });
  };
  try {
    return cyclesOf(tools, child, await showPicker(), 'ctrl+shift+super+e', end);
  } catch (error) {
    await end();
    throw error;
  }
}

async function cyclesOf(tools, child, id, shortcut, end) {
  const run = async (n) =>
    Number((await exec(tools.pixels, ['cycles', String(id), '40', String(n), shortcut, 'cat'], { timeout: n * 5000 })).stdout.split(' ')[2]);
  try {
    await sleep(1000);
    await run(1); // from shown to put away, as every cycle ends
  } catch (error) {
    await end();
    throw error;
  }
  return { pid: child.pid, run, end, ms: 0, samples: [] };
}

// The program and the plain page side by side in the same session, taking turns: a stretch
// of cycles of one, the same of the other, then both read. The plain page's growth is what
// WebKitGTK itself keeps for the same keys, shows and hides.
async function cycles(tools, count) {
  const glyfo = await cycler(tools, 'glyfo');
  const plain = await cycler(tools, 'plain').catch(async (error) => {
    await glyfo.end();
    throw error;
  });
  const all = [glyfo, plain];
  try {
    // One reading after the first 50, then one after each of SAMPLES equal stretches: the web
    // process frees memory when it likes, so two readings alone say little about a trend.
    const sample = async (done) => {
      await sleep(3000);
      // The web process as found, before the collection of a GLYFO_BENCH_COLLECT run.
      const found = all.map((program) => pssByRole(program.pid, 'Private_Dirty').web);
      if (COLLECT) {
        for (const program of all) process.kill(webProcesses(program.pid)[0], 'SIGUSR2');
        await sleep(5000);
      }
      for (const [i, program] of all.entries()) {
        const dirty = pssByRole(program.pid, 'Private_Dirty');
        program.samples.push({ done, ...pssByRole(program.pid), dirtyProgram: dirty.program, dirtyWeb: dirty.web,
          ...webDirtyByKind(program.pid), dirtyWebFound: found[i] });
      }
      // As it goes, so that a run cut short still tells something.
      console.log(`after ${done} cycles past the first 50, web private dirty: ` +
        all.map((p) => `${p === glyfo ? 'Glyfo' : 'plain'} ${COLLECT ? `${p.samples.at(-1).dirtyWebFound.toFixed(1)} -> ` : ''}` +
          `${p.samples.at(-1).dirtyWeb.toFixed(1)} MiB`).join(', ') + (COLLECT ? ' (found -> after collecting)' : ''));
    };
    const stretch = async (n) => {
      for (const program of all) program.ms += await program.run(n);
    };
    for (const program of all) await program.run(50);
    await sample(0);
    const rest = count - 50;
    for (let i = 1, done = 0; i <= SAMPLES; i += 1) {
      const upto = Math.round((rest * i) / SAMPLES);
      if (upto <= done) continue;
      await stretch(upto - done);
      await sample((done = upto));
    }
    return { glyfo, plain, count: rest };
  } finally {
    for (const program of all) await program.end();
  }
}

// The first web process's private dirty memory in MiB by kind of mapping (see lib/smaps.mjs).
const WEB_KINDS = { heap: 'webHeap', anonymous: 'webAnonymous', 'shared memory': 'webShared' };
function webDirtyByKind(pid) {
  const sums = { webHeap: 0, webAnonymous: 0, webShared: 0, webOther: 0 };
  for (const m of mappings(webProcesses(pid)[0])) sums[WEB_KINDS[m.kind] ?? 'webOther'] += m.dirty / 1024;
  return sums;
}

// The floor of each half of the cycles (its lowest reading, in MiB) and the floor's rise: the
// second half's less the first's, over the cycles between the two halves' middles, in KiB a
// cycle. Memory that is freed in steps (collections, allocators giving pages back) rises and
// falls between readings, and where the falls land moves the least-squares trend by tens of
// KiB a cycle from run to run; what a process keeps for good raises the floor the steps fall
// back to. A climb that lasts longer than half the cycles before it falls is not told apart:
// read every reading, or use GLYFO_BENCH_COLLECT.
function floors(samples, role, count) {
  const lowest = (second) => Math.min(...samples.filter((s) => s.done > count / 2 === second).map((s) => s[role]));
  const first = lowest(false);
  const second = lowest(true);
  return { first, second, rise: ((second - first) / (count / 2)) * 1024 };
}

// What each reading of the cycles holds, in the order the readings are printed.
const LABELS = {
  program: 'program, PSS', web: 'web, PSS', network: 'network, PSS', total: 'all, PSS',
  dirtyProgram: 'program, private dirty', dirtyWebFound: 'web, before collecting', dirtyWeb: 'web, private dirty',
  webHeap: '  of which malloc heap', webAnonymous: '  other anonymous', webShared: '  shared memory', webOther: '  the rest',
};

async function cycleFigures(tools) {
  if (CYCLES <= 50) return;
  const { glyfo, plain, count } = await cycles(tools, CYCLES);
  console.log(`\n${count} show/type/hide cycles after the first 50 (Glyfo ${(glyfo.ms / count).toFixed(0)} ms each, ` +
    `plain page ${(plain.ms / count).toFixed(0)} ms), taking turns, PSS read ${glyfo.samples.length} times:`);
  console.log('| process | Glyfo: first -> last reading | Glyfo: trend (least squares) | plain page: first -> last | plain page: trend |');
  console.log('|---|---|---|---|---|');
  for (const role of ['program', 'web', 'network', 'total', 'dirtyProgram', 'dirtyWeb']) {
    const name = role.startsWith('dirty') ? LABELS[role] : role;
    const cells = [glyfo, plain].map(({ samples }) =>
      `${samples[0][role].toFixed(1)} -> ${samples[samples.length - 1][role].toFixed(1)} MiB | ${(slope(samples.map((s) => [s.done, s[role]])) * 1024).toFixed(2)} KiB a cycle`);
    console.log(`| ${name} | ${cells.join(' | ')} |`);
  }
  console.log(`\nthe floor (lowest reading) of each half of the cycles, and its rise:`);
  console.log('| process | Glyfo: first half -> second half | Glyfo: rise | plain page: first half -> second half | plain page: rise |');
  console.log('|---|---|---|---|---|');
  for (const role of ['total', 'dirtyProgram', 'dirtyWeb']) {
    const cells = [glyfo, plain].map(({ samples }) => {
      const { first, second, rise } = floors(samples, role, count);
      return `${first.toFixed(1)} -> ${second.toFixed(1)} MiB | ${rise.toFixed(2)} KiB a cycle`;
    });
    console.log(`| ${LABELS[role]} | ${cells.join(' | ')} |`);
  }
  const readings = Object.keys(LABELS).filter((role) => COLLECT || role !== 'dirtyWebFound');
  console.log(`\nevery reading in MiB, after ${glyfo.samples.map((s) => s.done).join(' ')} cycles past the first 50:`);
  for (const [name, { samples }] of [['Glyfo', glyfo], ['plain', plain]]) {
    for (const role of readings) {
      console.log(`${name.padEnd(5)} ${LABELS[role].padEnd(24)} ${samples.map((s) => s[role].toFixed(1)).join(' ')}`);
    }
  }
}

async function main() {
  const tools = {
    program: benchProgram(),
    pixels: tool('glyfo_key_pixels'),
    plain: tool('glyfo_plain_page'),
    page: path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'glyfo-plain-')), 'page.html'),
    settle: Number(process.env.GLYFO_BENCH_SETTLE_MS ?? 250),
  };
  writePage(tools.page, root);
  // GLYFO_BENCH_AGAINST: another build of the program, run in the same rounds (a change's A/B).
  const against = process.env.GLYFO_BENCH_AGAINST;
  const results = { glyfo: [], plain: [], against: [] };
  const contenders = against ? ['glyfo', 'plain', 'against'] : ['glyfo', 'plain'];
  for (let round = 0; round < ROUNDS; round++) {
    for (const which of turnOrder(round, contenders)) {
      const result = await (which === 'plain'
        ? runPlain(tools)
        : runGlyfo(which === 'against' ? { ...tools, program: against } : tools));
      results[which].push(result);
      console.log(`round ${round} ${which}: ready ${result.ready.toFixed(0)} ms, keys ${result.times.join(' ')} (frames ${result.frames.join(' ')}), ` +
        `typing lag ${result.lag.toFixed(0)} ms, PSS ${result.pss.toFixed(1)} MiB, shown again: keys ${result.again.join(' ')}`);
    }
  }

  const figures = (list) => ({
    perKey: median(list.map((r) => median(r.times))),
    slowest: median(list.map((r) => Math.max(...r.times))),
    first: median(list.map((r) => r.times[0])),
    second: median(list.map((r) => r.times[1])),
    frames: median(list.flatMap((r) => r.frames)),
    framesMax: Math.max(...list.flatMap((r) => r.frames)),
    oneFrame: list.flatMap((r) => r.frames).filter((n) => n === 1).length / list.flatMap((r) => r.frames).length,
    lag: median(list.map((r) => r.lag)),
    lagMax: Math.max(...list.map((r) => r.lag)),
    ready: median(list.map((r) => r.ready)),
    pss: median(list.map((r) => r.pss)),
    againPerKey: median(list.map((r) => median(r.again))),
    againSlowest: median(list.map((r) => Math.max(...r.again))),
    againFirst: median(list.map((r) => r.again[0])),
    roles: Object.fromEntries(['program', 'web', 'network', 'other'].map((k) => [k, median(list.map((r) => r.roles[k]))])),
  });
  if (!ROUNDS) return cycleFigures(tools);
  const g = figures(results.glyfo);
  const p = figures(results.plain);
  const row = (name, a, b, unit, goal) =>
    console.log(`| ${name} | ${a.toFixed(1)} ${unit} | ${b.toFixed(1)} ${unit} | ${(a / b).toFixed(2)} | ${goal} |`);
  console.log(`\nmedians over ${ROUNDS} rounds (settle ${tools.settle} ms)`);
  console.log('| figure | Glyfo | plain page | ratio | goal |');
  console.log('|---|---|---|---|---|');
  row('per key, median', g.perKey, p.perKey, 'ms', 'ratio ≤ 1');
  row('slowest key', g.slowest, p.slowest, 'ms', 'ratio ≤ 0.3');
  row('first letter', g.first, p.first, 'ms', '');
  row('second letter', g.second, p.second, 'ms', '');
  row('frames a key draws, median', g.frames, p.frames, '', `1: letter and matches together; Glyfo ${(100 * g.oneFrame).toFixed(0)} % of keys in one frame, at most ${g.framesMax}`);
  row('typing 40 keys at 30 ms: lag after the last key', g.lag, p.lag, 'ms', `≤ 30 ms (one key); worst Glyfo ${g.lagMax.toFixed(0)} ms = ${(g.lagMax / 30).toFixed(1)} keys`);
  row('shown again: per key, median', g.againPerKey, p.againPerKey, 'ms', '');
  row('shown again: slowest key', g.againSlowest, p.againSlowest, 'ms', '');
  row('shown again: first letter', g.againFirst, p.againFirst, 'ms', '');
  row('start to ready', g.ready, p.ready, 'ms', 'ratio ≤ 1.1');
  row('idle PSS, all processes', g.pss, p.pss, 'MiB', 'ratio ≤ 1.1');
  for (const role of ['program', 'web', 'network', 'other']) row(`idle PSS: ${role}`, g.roles[role], p.roles[role], 'MiB', '');
  if (against) {
    const a = figures(results.against);
    console.log(`\nthe same rounds: this build against ${against}`);
    console.log('| figure | this build | the other | ratio |');
    console.log('|---|---|---|---|');
    const pair = (name, x, y, unit) => console.log(`| ${name} | ${x.toFixed(1)} ${unit} | ${y.toFixed(1)} ${unit} | ${(x / y).toFixed(2)} |`);
    pair('per key, median', g.perKey, a.perKey, 'ms');
    pair('slowest key', g.slowest, a.slowest, 'ms');
    pair('first letter', g.first, a.first, 'ms');
    pair('second letter', g.second, a.second, 'ms');
    pair('frames a key draws, median', g.frames, a.frames, '');
    pair('typing lag', g.lag, a.lag, 'ms');
    pair('shown again: per key, median', g.againPerKey, a.againPerKey, 'ms');
    pair('shown again: slowest key', g.againSlowest, a.againSlowest, 'ms');
    pair('start to ready', g.ready, a.ready, 'ms');
    pair('idle PSS, all processes', g.pss, a.pss, 'MiB');
    for (const role of ['program', 'web']) pair(`idle PSS: ${role}`, g.roles[role], a.roles[role], 'MiB');
  }

  await cycleFigures(tools);
}

await inSession(import.meta.url, main);
