// Where a typed key's processor time goes: the program beside the plain WebKitGTK page program,
// in one X session, interleaved, several rounds; prints medians and ratios. Not a test.
//
//   node bench/keys/cpu.mjs [rounds] [loops]
//   GLYFO_BENCH_AGAINST=path/to/other/glyfo node bench/keys/cpu.mjs ...   (A/B of two builds)
// Needs Debian's linux-perf (perf record on processes the bench started; as root, or with
// kernel.perf_event_paranoid ≤ 1), the test-hook build (scripts/build-e2e.sh) and the bench
// tools (cmake --build build --target glyfo_plain_page). GLYFO_BENCH_PROGRAM picks another build.
//
// `run.mjs` says how long a key takes to reach the screen; this says which process and which
// library spend the difference. Each round starts both programs afresh (which goes first
// alternates), types a few warming keys, then samples their processes' processor time with
// `perf record` while xdotool types LOOPS times "arty" and four BackSpaces (8 keys, 90 ms apart:
// keys that narrow and widen an answer, the middle of a word; a start's first letter happens
// once and is run.mjs's). Samples are turned into milliseconds of processor time per key, by
// process (the program's own, its web process), by thread (the main thread, the others) and,
// for the web process's main thread, by library. WebKit and JavaScriptCore come stripped in
// Debian, so time inside them has no finer name here; JavaScriptCore's compiled code counts
// as JavaScript (perf finds it through the /tmp/perf-<pid>.map the engine writes, or not at all).
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import {
  benchProgram, inSession, median, pointerAway, showPicker, sleep, startProgram, stop, tool, turnOrder, xdotool,
} from '../lib/session.mjs';
import { webProcesses } from '../lib/processes.mjs';
import { startPlain, writePage } from './plain_page.mjs';

const exec = promisify(execFile);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const ROUNDS = Number(process.argv[2] ?? 3);
const LOOPS = Number(process.argv[3] ?? 20);
const HZ = 1999; // off the 60 Hz frame clock, so sampling does not beat with the frames
const WORD = ['a', 'r', 't', 'y', 'BackSpace', 'BackSpace', 'BackSpace', 'BackSpace'];
const KEYS = LOOPS * WORD.length;

// The web process's main-thread libraries, as the table names them.
const LIBRARIES = [
  ['WebKit', (dso) => dso.startsWith('libwebkit2gtk')],
  ['JavaScript', (dso) => dso.startsWith('libjavascriptcoregtk') || /^perf-\d+\.map$/.test(dso) || dso.startsWith('[JIT]')],
  ['kernel', (dso) => dso.startsWith('[kernel')],
  ['other', () => true],
];

// Rows of the table: [label, pick(sample row) → boolean]. A sample row: { pid, tid, dso, n }.
function rowsFor(ui, web) {
  const inWeb = (s) => web.includes(s.pid);
  const webMain = (s) => inWeb(s) && s.tid === s.pid;
  return [
    ['all processes', () => true],
    ['program: main thread', (s) => s.pid === ui && s.tid === ui],
    ['program: other threads', (s) => s.pid === ui && s.tid !== ui],
    ['web: main thread', webMain],
    ...LIBRARIES.map(([name], i) => [
      `web main: ${name}`,
      (s) => webMain(s) && LIBRARIES.findIndex(([, test]) => test(s.dso)) === i,
    ]),
    ['web: other threads', (s) => inWeb(s) && s.tid !== s.pid],
  ];
}

// perf's samples, one a line ("pid/tid  ip (library)"), counted by process, thread and library.
async function samples(file) {
  const { stdout } = await exec('perf', ['script', '-i', file, '-G', '-F', 'pid,tid,ip,dso'], { maxBuffer: 256 << 20 });
  const counts = new Map();
  for (const line of stdout.split('\n')) {
    const m = /^\s*(\d+)\/(\d+)\s+\S+\s+\((.*)\)\s*$/.exec(line);
    if (!m) continue;
    const key = `${m[1]} ${m[2]} ${path.basename(m[3])}`;
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return [...counts].map(([key, n]) => {
    const [pid, tid, ...dso] = key.split(' ');
    return { pid: Number(pid), tid: Number(tid), dso: dso.join(' '), n };
  });
}

// Samples the processes while the keys are typed; ms of processor time per key for each row.
async function profile(ui, web) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'glyfo-cpu-')), 'perf.data');
  try {
    const perf = spawn('perf', ['record', '-q', '-F', String(HZ), '-o', file, '-p', [ui, ...web].join(',')], { stdio: 'ignore' });
    const exited = new Promise((r) => perf.on('exit', r));
    await sleep(500);
    await xdotool('key', '--delay', '90', ...Array.from({ length: LOOPS }, () => WORD).flat());
    await sleep(300); // the last key's frame
    perf.kill('SIGINT');
    await exited;
    const rows = await samples(file);
    if (!rows.length) throw new Error('perf recorded nothing: is perf_event_paranoid above 1 for this user?');
    return Object.fromEntries(
      rowsFor(ui, web).map(([label, pick]) => [label, (rows.filter(pick).reduce((a, s) => a + s.n, 0) * 1000) / HZ / KEYS]),
    );
  } finally {
    fs.rmSync(path.dirname(file), { recursive: true, force: true });
  }
}

async function warm() {
  await pointerAway();
  await xdotool('key', '--delay', '100', 'p', 'a', 'BackSpace');
  await sleep(500);
}

async function runGlyfo(program) {
  const { child, end } = await startProgram(program);
  try {
    await sleep(1000);
    await showPicker();
    await sleep(1500);
    await warm();
    return await profile(child.pid, webProcesses(child.pid));
  } finally {
    await end();
  }
}

async function runPlain(plain, page) {
  const { child } = await startPlain(plain, page);
  try {
    await sleep(2500);
    await warm();
    return await profile(child.pid, webProcesses(child.pid));
  } finally {
    await stop(child);
  }
}

const fmt = (v) => (Number.isFinite(v) ? v.toFixed(2) : '–');

await inSession(import.meta.url, async () => {
  await exec('perf', ['--version']).catch(() => {
    throw new Error('perf is missing: apt-get install linux-perf');
  });
  const program = benchProgram();
  const plain = tool('glyfo_plain_page');
  const page = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'glyfo-plain-')), 'page.html');
  writePage(page, root);
  const against = process.env.GLYFO_BENCH_AGAINST;
  const results = { glyfo: [], plain: [], against: [] };
  try {
    for (let round = 0; round < ROUNDS; round++) {
      for (const which of turnOrder(round, ['glyfo', 'plain', ...(against ? ['against'] : [])])) {
        const result =
          which === 'plain' ? await runPlain(plain, page) : await runGlyfo(which === 'glyfo' ? program : against);
        results[which].push(result);
        console.log(`round ${round} ${which}: ${fmt(result['all processes'])} ms a key in all, web main thread ${fmt(result['web: main thread'])}`);
      }
    }
  } finally {
    fs.rmSync(path.dirname(page), { recursive: true, force: true });
  }
  const load = os.loadavg()[0].toFixed(1);
  console.log(`\nprocessor time per key, ms, medians over ${ROUNDS} rounds of ${KEYS} keys (load ${load})`);
  const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : '–');
  console.log(`| where | Glyfo | plain page | difference | ratio |${against ? ' other build | this / other |' : ''}`);
  console.log(`|---|---|---|---|---|${against ? '---|---|' : ''}`);
  for (const label of Object.keys(results.glyfo[0])) {
    const [g, p, o] = ['glyfo', 'plain', 'against'].map((which) => median(results[which].map((r) => r[label])));
    console.log(`| ${label} | ${fmt(g)} | ${fmt(p)} | ${fmt(g - p)} | ${ratio(g, p)} |${against ? ` ${fmt(o)} | ${ratio(g, o)} |` : ''}`);
  }
});
