// Start-up steps of the real program, repeated: when each step happened after the launch,
// from the timing marks of a test-hook build, and the idle memory once the page is ready.
// Not a test. Needs a display and a session bus:
//   scripts/with-session.sh --x11 -- node bench/shell/ready.mjs [program] [runs]
// The program defaults to build/e2e-program/desktop/glyfo (scripts/build-e2e.sh).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { processTree, pssKiB } from '../lib/processes.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const program = process.argv[2] ?? path.join(root, 'build', 'e2e-program', 'desktop', 'glyfo');
const runs = Number(process.argv[3] ?? 3);
const settle = Number(process.env.GLYFO_BENCH_SETTLE_MS ?? 3000);
const PROBE = "document.querySelectorAll('.picker-grid .cells [role=\"option\"]').length >= 1900";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function pss(pid) {
  let comm = '?';
  try {
    comm = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    // gone meanwhile
  }
  return [comm, pssKiB(pid)];
}

const readyTimes = [];
for (let run = 0; run < runs; run++) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'glyfo-ready-'));
  const marks = path.join(dir, 'marks.txt');
  const t0 = Date.now() * 1000;
  const child = spawn(program, [], {
    env: { ...process.env, HOME: dir, GLYFO_HOME: path.join(dir, 'data'), GLYFO_BENCH_MARKS: marks, GLYFO_BENCH_PROBE: PROBE },
    stdio: 'ignore',
  });
  const read = () => {
    try {
      return fs.readFileSync(marks, 'utf8').trim().split('\n').map((line) => {
        const [micros, ...label] = line.split(' ');
        return [Math.round((Number(micros) - t0) / 1000), label.join(' ')];
      });
    } catch {
      return [];
    }
  };
  const deadline = Date.now() + 30000;
  while (!read().some(([, label]) => label.startsWith('picker probe')) && Date.now() < deadline) await sleep(20);
  await sleep(settle);
  const memory = processTree(child.pid).map(pss);
  child.kill();
  await sleep(300);
  const steps = read();
  const ready = steps.find(([, label]) => label.startsWith('picker probe'));
  if (ready) readyTimes.push(ready[0]);
  const total = memory.reduce((sum, [, kib]) => sum + kib, 0) / 1024;
  console.log(`run ${run}: ${steps.map(([ms, label]) => `${ms} ${label}`).join(' | ')}`);
  console.log(`  idle PSS ${total.toFixed(1)} MiB: ${memory.filter(([, k]) => k > 1024).map(([n, k]) => `${n} ${(k / 1024).toFixed(0)}`).join(', ')}`);
  fs.rmSync(dir, { recursive: true, force: true });
}
readyTimes.sort((a, b) => a - b);
console.log(`start to ready: median ${readyTimes[Math.floor(readyTimes.length / 2)]} ms over ${readyTimes.length} runs (goal ≤ 600 ms)`);
