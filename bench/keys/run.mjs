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
// Then COUNT show / type / hide cycles of the program and of the plain page, taking turns, with
// each process's PSS (and the private dirty memory of the program and its web process) read
// after the first 50 and then GLYFO_BENCH_SAMPLES times (12) spread over the rest, summed up by
// the first and last readings and the least-squares trend.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { inSession, median, showPicker, sleep, visible, waitFor, xdotool } from '../lib/session.mjs';
import { pssByRole, pssKiB } from '../lib/processes.mjs';
import { writePage } from './plain_page.mjs';

const exec = promisify(execFile);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const ROUNDS = Number(process.argv[2] ?? 5);
const CYCLES = Number(process.argv[3] ?? 1000);
const SAMPLES = Number(process.env.GLYFO_BENCH_SAMPLES ?? 12); // PSS readings over the cycles

function tool(name) {
  const file = path.join(root, 'build', 'bench', name);
  if (!fs.existsSync(file)) throw new Error(`${file} is missing: cmake --build build --target ${name}`);
  return file;
}



async function measure(tools, windowId) {
  await xdotool('mousemove', '1910', '1070'); // outside every window: no hover drawing
  await sleep(500);
  const keys = ['p', 'a', 'r', 't', 'y', 'BackSpace', 'BackSpace', 'BackSpace', 'BackSpace', 'BackSpace'];
  const { stdout } = await exec(tools.pixels, ['keys', String(windowId), String(tools.settle), ...keys]);
  const lines = stdout.trim().split('\n').map((line) => line.split(' '));
  const times = lines.map((fields) => Number(fields[1]));
  const frames = lines.map((fields) => Number(fields[2]));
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
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'glyfo-keys-'));
  const marks = path.join(dir, 'marks.txt');
  const t0 = Date.now() * 1000;
  const child = spawn(tools.program, [], {
    env: {
      ...process.env, HOME: dir, GLYFO_HOME: path.join(dir, 'data'), GLYFO_BENCH_MARKS: marks,
      GLYFO_BENCH_PROBE: "document.querySelectorAll('.picker-grid .cells [role=\"option\"]').length >= 1900",
    },
    stdio: 'ignore',
  });
  try {
    const readyLine = await waitFor(() => {
      try {
        return fs.readFileSync(marks, 'utf8').split('\n').find((l) => l.endsWith(' picker probe'));
      } catch {
        return '';
      }
    }, 30000, 'the picker page');
    const ready = (Number(readyLine.split(' ')[0]) - t0) / 1000;
    await sleep(1000);
    const id = await showPicker();
    await sleep(1500);
    const result = await measure(tools, id);
    await xdotool('key', '--delay', '40', 'Escape', 'Escape');
    await sleep(3000);
    return { ready, ...result, ...memoryOf(child.pid) };
  } finally {
    child.kill();
    await new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function runPlain(tools) {
  const t0 = Date.now() * 1000;
  const child = spawn(tools.plain, [tools.page], { stdio: ['ignore', 'pipe', 'ignore'] });
  const lines = readline.createInterface({ input: child.stdout });
  try {
    const readyLine = await Promise.race([
      new Promise((resolve) => lines.on('line', (line) => line.endsWith(' ready') && resolve(line))),
      sleep(30000).then(() => { throw new Error('the plain page did not get ready'); }),
    ]);
    const ready = (Number(readyLine.split(' ')[0]) - t0) / 1000;
    const id = await waitFor(() => visible('^Plain page$'), 10000, 'the plain window');
    await sleep(2500);
    const result = await measure(tools, id);
    await sleep(3000);
    return { ready, ...result, ...memoryOf(child.pid) };
  } finally {
    child.kill();
    await new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
  }
}

// A program for the cycles, started and shown once: `run(n)` does n show / type / hide cycles
// and returns their time in ms.
async function cycler(tools, which) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'glyfo-cycles-'));
  const plain = which === 'plain';
  const child = plain
    ? spawn(tools.plain, [tools.page], { stdio: ['ignore', 'pipe', 'ignore'] })
    : spawn(tools.program, [], { env: { ...process.env, HOME: dir, GLYFO_HOME: path.join(dir, 'data') }, stdio: 'ignore' });
  const stop = async () => {
    child.kill();
    await new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
    fs.rmSync(dir, { recursive: true, force: true });
  };
  try {
    let id;
    if (plain) {
      await new Promise((resolve) => readline.createInterface({ input: child.stdout }).on('line', (line) => line.endsWith(' ready') && resolve()));
      id = await waitFor(() => visible('^Plain page$'), 10000, 'the plain window');
    } else {
      await sleep(3000);
      id = await showPicker();
    }
    await sleep(1000);
    const shortcut = plain ? `signal:${child.pid}` : 'ctrl+shift+super+e';
    const run = async (n) =>
      Number((await exec(tools.pixels, ['cycles', String(id), '40', String(n), shortcut, 'cat'], { timeout: n * 5000 })).stdout.split(' ')[2]);
    await run(1); // from shown to put away, as every cycle ends
    return { pid: child.pid, run, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

// The program and the plain page side by side in the same session, taking turns: a stretch
// of cycles of one, the same of the other, then both read. The plain page's growth is what
// WebKitGTK itself keeps for the same keys, shows and hides.
async function cycles(tools, count) {
  const programs = { glyfo: await cycler(tools, 'glyfo'), plain: await cycler(tools, 'plain') };
  try {
    // One reading after the first 50, then one after each of SAMPLES equal stretches: the web
    // process frees memory when it likes, so two readings alone say little about a trend.
    const sample = async (done) => {
      await sleep(3000);
      return Object.fromEntries(Object.entries(programs).map(([name, { pid }]) => {
        const dirty = pssByRole(pid, 'Private_Dirty');
        return [name, { done, ...pssByRole(pid), dirtyProgram: dirty.program, dirtyWeb: dirty.web }];
      }));
    };
    const ms = { glyfo: 0, plain: 0 };
    const stretch = async (n) => {
      for (const [name, program] of Object.entries(programs)) ms[name] += await program.run(n);
    };
    await stretch(50);
    const samples = [await sample(0)];
    ms.glyfo = ms.plain = 0;
    const rest = count - 50;
    for (let i = 1; i <= SAMPLES; i += 1) {
      const upto = Math.round((rest * i) / SAMPLES);
      const n = upto - samples[samples.length - 1].glyfo.done;
      if (n <= 0) continue;
      await stretch(n);
      samples.push(await sample(upto));
    }
    return { samples, count: rest, ms };
  } finally {
    for (const program of Object.values(programs)) await program.stop();
  }
}

// Least-squares slope of a role's PSS over the cycles, in KiB a cycle.
function slope(samples, role) {
  const n = samples.length;
  const mx = samples.reduce((a, s) => a + s.done, 0) / n;
  const my = samples.reduce((a, s) => a + s[role], 0) / n;
  let sxy = 0;
  let sxx = 0;
  for (const s of samples) {
    sxy += (s.done - mx) * (s[role] - my);
    sxx += (s.done - mx) ** 2;
  }
  return sxx ? (sxy / sxx) * 1024 : NaN;
}

async function cycleFigures(tools) {
  if (CYCLES <= 50) return;
  const c = await cycles(tools, CYCLES);
  console.log(`\n${c.count} show/type/hide cycles after the first 50 (Glyfo ${(c.ms.glyfo / c.count).toFixed(0)} ms each, ` +
    `plain page ${(c.ms.plain / c.count).toFixed(0)} ms), taking turns, PSS read ${c.samples.length} times:`);
  console.log('| process | Glyfo: first -> last reading | Glyfo: trend (least squares) | plain page: first -> last | plain page: trend |');
  console.log('|---|---|---|---|---|');
  for (const role of ['program', 'web', 'network', 'total', 'dirtyProgram', 'dirtyWeb']) {
    const name = { dirtyProgram: 'program, private dirty', dirtyWeb: 'web, private dirty' }[role] ?? role;
    const cells = ['glyfo', 'plain'].map((which) => {
      const list = c.samples.map((s) => ({ done: s[which].done, [role]: s[which][role] }));
      return `${list[0][role].toFixed(1)} -> ${list[list.length - 1][role].toFixed(1)} MiB | ${slope(list, role).toFixed(2)} KiB a cycle`;
    });
    console.log(`| ${name} | ${cells.join(' | ')} |`);
  }
}

async function main() {
  const tools = {
    program: process.env.GLYFO_BENCH_PROGRAM ?? path.join(root, 'build', 'e2e-program', 'desktop', 'glyfo'),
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
    const shift = round % contenders.length;
    const order = [...contenders.slice(shift), ...contenders.slice(0, shift)];
    for (const which of order) {
      const result = await (which === 'plain'
        ? runPlain(tools)
        : runGlyfo(which === 'against' ? { ...tools, program: against } : tools));
      results[which].push(result);
      console.log(`round ${round} ${which}: ready ${result.ready.toFixed(0)} ms, keys ${result.times.join(' ')} (frames ${result.frames.join(' ')}), ` +
        `typing lag ${result.lag.toFixed(0)} ms, PSS ${result.pss.toFixed(1)} MiB`);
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
    pair('start to ready', g.ready, a.ready, 'ms');
    pair('idle PSS, all processes', g.pss, a.pss, 'MiB');
    for (const role of ['program', 'web']) pair(`idle PSS: ${role}`, g.roles[role], a.roles[role], 'MiB');
  }

  await cycleFigures(tools);
}

await inSession(import.meta.url, main);
