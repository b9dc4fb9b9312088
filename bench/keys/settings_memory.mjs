// What the settings window's web process costs while the settings are open: its PSS, its
// private dirty memory and the CPU time it has used, beside the picker's web process, for the
// program and other builds of it, interleaved, several rounds; prints medians and the ratios
// to the first build. The settings are opened with Super+comma from the shown picker and both
// web processes read 3 s later (bench/keys/memory_steps.mjs follows the picker's). Not a test.
//
//   node bench/keys/settings_memory.mjs [rounds]
// Needs build/e2e-program (scripts/build-e2e.sh); starts its own X session unless
// GLYFO_BENCH_INNER is set. GLYFO_BENCH_AGAINST="name=/path/to/glyfo;name2=..." adds other
// builds of the program.
import fs from 'node:fs';

import { memoryKiB, webProcesses } from '../lib/processes.mjs';
import { benchProgram, inSession, median, showPicker, sleep, startProgram, visible, waitFor, xdotool } from '../lib/session.mjs';

const ROUNDS = Number(process.argv[2] ?? 3);
const TICK_MS = 1000 / 100; // USER_HZ on Linux

// User and system CPU time of a process so far, ms.
function cpuMs(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) * TICK_MS;
}

const read = (pid) => ({
  pss: memoryKiB(pid, 'Pss') / 1024,
  dirty: memoryKiB(pid, 'Private_Dirty') / 1024,
  cpu: cpuMs(pid),
});

async function run(program) {
  const { child, end } = await startProgram(program);
  try {
    await sleep(1000);
    const [picker] = webProcesses(child.pid);
    await showPicker();
    await sleep(1000);
    await xdotool('key', '--delay', '0', 'super+comma');
    await waitFor(async () => (await visible('^Glyfo Settings$')) || (await sleep(200), 0), 20000, 'the settings window');
    await sleep(3000);
    const settings = webProcesses(child.pid).find((each) => each !== picker);
    if (!settings) throw new Error('the settings window has no web process of its own');
    return { picker: read(picker), settings: read(settings) };
  } finally {
    await end();
  }
}

async function main() {
  const builds = {
    glyfo: benchProgram(),
    ...Object.fromEntries((process.env.GLYFO_BENCH_AGAINST ?? '').split(';').filter(Boolean)
      .map((pair) => pair.split(/=(.*)/s).slice(0, 2))),
  };
  const names = Object.keys(builds);
  const results = Object.fromEntries(names.map((n) => [n, []]));
  for (let round = 0; round < ROUNDS; round++) {
    for (const name of names.map((_, i) => names[(i + round) % names.length])) {
      const r = await run(builds[name]);
      results[name].push(r);
      console.log(`round ${round} ${name}: settings web PSS ${r.settings.pss.toFixed(1)} MiB, private dirty ` +
        `${r.settings.dirty.toFixed(1)} MiB, CPU ${r.settings.cpu} ms; picker web PSS ${r.picker.pss.toFixed(1)} MiB`);
    }
  }
  const figures = [
    ['settings web process, PSS (MiB)', (r) => r.settings.pss],
    ['settings web process, private dirty (MiB)', (r) => r.settings.dirty],
    ['settings web process, CPU so far (ms)', (r) => r.settings.cpu],
    ['picker web process, PSS (MiB)', (r) => r.picker.pss],
  ];
  console.log(`\nmedians over ${ROUNDS} rounds; ratio to ${names[0]}`);
  console.log(`| figure | ${names.join(' | ')} | ${names.slice(1).map((n) => `${names[0]} / ${n}`).join(' | ')} |`);
  console.log(`|---|${names.map(() => '---|').join('')}${names.slice(1).map(() => '---|').join('')}`);
  for (const [label, pick] of figures) {
    const m = names.map((n) => median(results[n].map(pick)));
    console.log(`| ${label} | ${m.map((v) => v.toFixed(1)).join(' | ')} | ${m.slice(1).map((v) => (m[0] / v).toFixed(3)).join(' | ')} |`);
  }
}

await inSession(import.meta.url, main);
