// Figures of the real program on an Xvfb display (not a test: it measures and prints).
//   scripts/with-session.sh --x11 -- node desktop/e2e/bench.mjs [runs]
// - start to ready: launch until the hidden picker page has loaded and holds the whole catalog
//   grid, from the timing marks the test-hook build writes (GLYFO_BENCH_MARKS), with the steps
//   on the way; then until the first shortcut press shows the drawn grid
// - shortcut to mapped: key press until the picker window is mapped (median of runs; the
//   cost of the xdotool calls themselves is printed beside it as toolOverheadMs)
// - keystroke to matches: inside the page, from a typed letter's key event to the grid's last
//   change for it (the search runs in the program, so this holds the round trip to it) and to
//   the end of the frame that draws it; and, from outside, until a screenshot shows the change (each
//   screenshot takes a few tens of ms, so that one is an upper bound)
// - idle memory: proportional set size of the program and its WebKit processes
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { Glyfo, keys, pickerWindow, pointerToCorner, regionColours, sleep, waitFor, xdotool } from './lib/desktop.mjs';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..');
const PROGRAM = process.env.GLYFO_E2E_PROGRAM ?? path.join(repo, 'build', 'e2e-program', 'desktop', 'glyfo');
const ARTIFACTS = process.env.GLYFO_E2E_ARTIFACTS ?? path.join(repo, 'build', 'artifacts');
const RUNS = Number(process.argv[2] ?? 10);
const GRID = { x: 10, y: 70, width: 360, height: 330 };

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

async function gridSignature(id) {
  const { stdout } = await run('sh', ['-c',
    `import -window ${id} png:- | convert png:- -crop ${GRID.width}x${GRID.height}+${GRID.x}+${GRID.y} +repage -format %# info:`]);
  return stdout.trim();
}

function children(pid) {
  const out = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

function pssKiB(pid) {
  const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  return Number(/^Pss:\s+(\d+) kB/m.exec(text)[1]);
}

function processTree(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...children(all[i]));
  return all;
}

// The page counts as ready once every cell of the catalog is in its grid.
const READY_PROBE = "document.querySelectorAll('.picker-grid .cells [role=\"option\"]').length >= 1900";

function readMarks(file, t0Micros) {
  let text = '';
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch {
    return {};
  }
  const marks = {};
  for (const line of text.trim().split('\n')) {
    const [micros, ...label] = line.split(' ');
    const name = label.join(' ');
    if (name && !(name in marks)) marks[name] = +((Number(micros) - t0Micros) / 1000).toFixed(1);
  }
  return marks;
}

// Inside the page: for every letter typed, the time from its key event to the grid's last
// change before the next key, and to the end of the frame after that change. Yields the
// pairs once every letter typed for it (LETTERS) has one.
const LETTERS = 'pzkmwbhtgfrdsclnoaei'.slice(0, Math.max(5, Math.min(RUNS, 20))).split('');
const KEYSTROKE_PROBE = `(() => {
  const w = window;
  if (!w.__glyfoKeys) {
    const k = (w.__glyfoKeys = { times: [], key: 0, changed: 0, drawn: 0 });
    const grid = document.querySelector('.picker-grid');
    if (!grid) { delete w.__glyfoKeys; return false; }
    new MutationObserver(() => {
      if (!k.key) return;
      k.changed = performance.now();
      requestAnimationFrame(() => setTimeout(() => { if (k.key) k.drawn = performance.now(); }, 0));
    }).observe(grid, { childList: true, subtree: true, characterData: true, attributes: true });
    document.addEventListener('keydown', (e) => {
      if (k.key && k.drawn) k.times.push([+(k.changed - k.key).toFixed(1), +(k.drawn - k.key).toFixed(1)]);
      k.key = /^[a-z]$/.test(e.key) ? e.timeStamp : 0;
      k.changed = 0;
      k.drawn = 0;
    }, true);
  }
  return w.__glyfoKeys.times.length >= ${LETTERS.length} && JSON.stringify(w.__glyfoKeys.times.slice(0, ${LETTERS.length}));
})()`;

async function main() {
  const figures = {};
  const marksFile = path.join(fs.mkdtempSync('/tmp/glyfo-bench-'), 'marks.txt');
  const t0 = Date.now();
  const glyfo = await Glyfo.start({
    program: PROGRAM,
    caFile: '',
    env: { GLYFO_BENCH_MARKS: marksFile, GLYFO_BENCH_PROBE: READY_PROBE, GLYFO_BENCH_PROBE_NEXT: KEYSTROKE_PROBE },
  });
  try {
    await glyfo.started(30000);
    figures.startLineMs = Date.now() - t0;
    await waitFor(() => 'picker probe' in readMarks(marksFile, t0 * 1000), { timeout: 30000, what: 'the picker page to be ready' });
    const marks = readMarks(marksFile, t0 * 1000);
    figures.startToReadyMs = marks['picker probe'];
    figures.startupMarksMs = marks;
    // The shortcut is grabbed once the event loop runs: press until the picker maps, then
    // wait for its grid to show emoji.
    await pointerToCorner();
    const id = await waitFor(async () => {
      if (!(await pickerWindow())) await xdotool('key', '--delay', '0', 'ctrl+shift+super+e');
      return waitFor(pickerWindow, { timeout: 300, interval: 20, what: 'the picker' }).catch(() => 0);
    }, { timeout: 60000, interval: 0, what: 'the first picker' });
    figures.startToFirstPickerMappedMs = Date.now() - t0;
    await waitFor(async () => (await regionColours(id, GRID)) > 200, { timeout: 60000, interval: 0, what: 'the grid' });
    figures.startToFirstDrawnPickerMs = Date.now() - t0;
    await glyfo.openPicker(); // settles the first showing
    await keys('Escape');
    await waitFor(async () => !(await pickerWindow()), { timeout: 5000, what: 'the picker to hide' });

    // What one xdotool key press and one window look-up cost by themselves.
    const overhead = [];
    for (let i = 0; i < RUNS; i++) {
      const start = process.hrtime.bigint();
      await xdotool('key', '--delay', '0', 'shift');
      await pickerWindow();
      overhead.push(Number(process.hrtime.bigint() - start) / 1e6);
    }
    figures.toolOverheadMs = median(overhead);

    const mapped = [];
    for (let i = 0; i < RUNS; i++) {
      await pointerToCorner();
      await sleep(300);
      const start = process.hrtime.bigint();
      await xdotool('key', '--delay', '0', 'ctrl+shift+super+e');
      await waitFor(pickerWindow, { timeout: 5000, interval: 0, what: 'the picker to map' });
      mapped.push(Number(process.hrtime.bigint() - start) / 1e6);
      await sleep(300);
      await keys('Escape');
      await waitFor(async () => !(await pickerWindow()), { timeout: 5000, what: 'the picker to hide' });
    }
    figures.shortcutToMappedMs = { median: median(mapped), min: Math.min(...mapped), max: Math.max(...mapped) };

    // In the page first, with nothing else running: one letter into a freshly shown picker,
    // a moment after it shows, as a person types.
    for (const letter of LETTERS) {
      await glyfo.openPicker();
      await sleep(300);
      await xdotool('key', '--delay', '0', letter);
      await sleep(300);
      await keys('Escape', 'Escape');
      await waitFor(async () => !(await pickerWindow()), { timeout: 5000, what: 'the picker to hide' });
    }
    const inPage = await waitFor(() => {
      const found = Object.keys(readMarks(marksFile, 0)).find((name) => name.startsWith('picker probe-next '));
      return found ? JSON.parse(found.slice('picker probe-next '.length)) : null;
    }, { timeout: 5000, what: 'the in-page keystroke figures' });
    const toDom = inPage.map(([dom]) => dom);
    const toFrame = inPage.map(([, frame]) => frame);
    figures.keystrokeToMatchesMs = { median: median(toDom), min: Math.min(...toDom), max: Math.max(...toDom) };
    figures.keystrokeToDrawnMatchesMs = { median: median(toFrame), min: Math.min(...toFrame), max: Math.max(...toFrame) };

    // From outside, by screenshots taken as fast as they come (they load the display server,
    // so this one is an upper bound).
    const typed = [];
    for (const letter of ['p', 'z', 'k', 'm', 'w']) {
      const id = await glyfo.openPicker();
      await sleep(300);
      const before = await gridSignature(id);
      const start = process.hrtime.bigint();
      await xdotool('key', '--delay', '0', letter);
      await waitFor(async () => (await gridSignature(id)) !== before, { timeout: 5000, interval: 0, what: 'the grid to change' });
      typed.push(Number(process.hrtime.bigint() - start) / 1e6);
      await keys('Escape', 'Escape');
      await waitFor(async () => !(await pickerWindow()), { timeout: 5000, what: 'the picker to hide' });
    }
    figures.keystrokeToMatchesByScreenshotMs = { median: median(typed), min: Math.min(...typed), max: Math.max(...typed) };

    await sleep(3000);
    const tree = processTree(glyfo.pid);
    const perProcess = tree.map((pid) => {
      let name = '';
      try {
        name = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      } catch {
        // gone
      }
      return { pid, name, pssKiB: pssKiB(pid) };
    });
    figures.idlePss = { totalMiB: +(perProcess.reduce((s, p) => s + p.pssKiB, 0) / 1024).toFixed(1), perProcess };
  } finally {
    await glyfo.stop();
  }
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  fs.writeFileSync(path.join(ARTIFACTS, 'e2e-bench.json'), `${JSON.stringify(figures, null, 2)}\n`);
  console.log(JSON.stringify(figures, null, 2));
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
