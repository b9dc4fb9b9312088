// Small helpers the benches that drive the program in an X session share.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const exec = promisify(execFile);

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const median = (values) => {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (!sorted.length) return NaN;
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// Least-squares slope of [x, y] points.
export function slope(points) {
  const n = points.length;
  const mx = points.reduce((a, [x]) => a + x, 0) / n;
  const my = points.reduce((a, [, y]) => a + y, 0) / n;
  let sxy = 0;
  let sxx = 0;
  for (const [x, y] of points) {
    sxy += (x - mx) * (y - my);
    sxx += (x - mx) ** 2;
  }
  return sxx ? sxy / sxx : NaN;
}

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

// A bench program of the main build (build/bench/<name>).
export function tool(name) {
  const file = path.join(root, 'build', 'bench', name);
  if (!fs.existsSync(file)) throw new Error(`${file} is missing: cmake --build build --target ${name}`);
  return file;
}

// The program the benches drive: GLYFO_BENCH_PROGRAM, or the test-hook build (scripts/build-e2e.sh).
export const benchProgram = () =>
  process.env.GLYFO_BENCH_PROGRAM ?? path.join(root, 'build', 'e2e-program', 'desktop', 'glyfo');

/** The order the contenders take in `round`: each goes first in turn. */
export const turnOrder = (round, contenders) => {
  const shift = round % contenders.length;
  return [...contenders.slice(shift), ...contenders.slice(0, shift)];
};

export async function waitFor(probe, timeout, what) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(10);
  }
}

// xdotool's output; '' where it found nothing (its exit code 1).
export async function xdotool(...args) {
  try {
    return (await exec('xdotool', args)).stdout.trim();
  } catch (error) {
    if (error.code === 1) return '';
    throw error;
  }
}

// The pointer outside every window, so that nothing draws a hover while keys are timed.
export const pointerAway = () => xdotool('mousemove', '1910', '1070');

export const gone = (child) => child.exitCode !== null || child.signalCode !== null;

// Ends a child process and waits until it is gone (at once when it is gone already).
export async function stop(child) {
  child.kill();
  await new Promise((r) => (gone(child) ? r() : child.on('exit', r)));
}

/**
 * Starts a build of the program with a home of its own and waits until its hidden picker holds
 * the whole grid (its "picker probe" mark). `ready` is the time from the start to that mark, in
 * ms; `env` adds to the environment, `stdio` is spawn's. `end` stops it and removes its home.
 */
export async function startProgram(program, { env = {}, stdio = 'ignore' } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'glyfo-bench-'));
  const marks = path.join(dir, 'marks.txt');
  const started = Date.now() * 1000;
  const child = spawn(program, [], {
    env: {
      ...process.env, HOME: dir, GLYFO_HOME: path.join(dir, 'data'), GLYFO_BENCH_MARKS: marks,
      GLYFO_BENCH_PROBE: "document.querySelectorAll('.picker-grid .cells [role=\"option\"]').length >= 1900",
      ...env,
    },
    stdio,
  });
  const end = async () => {
    await stop(child);
    fs.rmSync(dir, { recursive: true, force: true });
  };
  try {
    const line = await waitFor(() => {
      try {
        return fs.readFileSync(marks, 'utf8').split('\n').find((l) => l.endsWith(' picker probe'));
      } catch {
        return '';
      }
    }, 30000, 'the picker page');
    return { child, dir, ready: (Number(line.split(' ')[0]) - started) / 1000, end };
  } catch (error) {
    await end();
    throw error;
  }
}

// The first visible window of that name, or 0.
export const visible = async (name) =>
  Number((await xdotool('search', '--onlyvisible', '--name', name)).split('\n')[0] || 0);

// Parks the pointer and presses the shortcut until the picker's window is on screen.
export async function showPicker() {
  await xdotool('mousemove', '300', '300');
  return waitFor(async () => {
    const found = await visible('^Glyfo$');
    if (!found) await xdotool('key', '--delay', '0', 'ctrl+shift+super+e');
    return found || (await sleep(250), 0);
  }, 20000, 'the picker to show');
}

/**
 * Runs `main` inside an X session of its own: the bench script (`script`, its
 * `import.meta.url`) starts itself again under scripts/with-session.sh --x11 with
 * GLYFO_BENCH_INNER set, and runs `main` at once where that is set already.
 */
export async function inSession(script, main) {
  if (process.env.GLYFO_BENCH_INNER) return main();
  // gtk-cursor-blink=false in the session's own settings keeps the caret from drawing.
  const child = spawn(path.join(root, 'scripts', 'with-session.sh'), ['--x11', '--', 'sh', '-c',
    'mkdir -p "$XDG_CONFIG_HOME/gtk-3.0" && printf "[Settings]\\ngtk-cursor-blink=false\\n" > "$XDG_CONFIG_HOME/gtk-3.0/settings.ini" && exec "$@"',
    'sh', process.execPath, fileURLToPath(script), ...process.argv.slice(2)], {
    stdio: 'inherit',
    env: { ...process.env, GLYFO_BENCH_INNER: '1' },
  });
  child.on('exit', (code) => process.exit(code ?? 1));
}
