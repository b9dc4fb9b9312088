// The program under test and the X display it runs on: starting and stopping Glyfo with its
// own HOME and data folder, reading its log, keyboard input through xdotool, the clipboard,
// window look-ups and screenshots.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');

// What ctest hands every suite: the program scripts/build-e2e.sh built, where screenshots go,
// and the application id the program was built with.
export const PROGRAM = process.env.GLYFO_E2E_PROGRAM ?? path.join(repo, 'build', 'e2e-program', 'desktop', 'glyfo');
export const ARTIFACTS = process.env.GLYFO_E2E_ARTIFACTS ?? path.join(repo, 'build', 'artifacts');
export const APP_ID = process.env.GLYFO_APP_ID ?? 'dev.glyfo.app';

// The program's version is the project's, set once in the top-level CMakeLists.txt.
const PROJECT = fs.readFileSync(new URL('../../../CMakeLists.txt', import.meta.url), 'utf8');
export const VERSION = PROJECT.match(/^project\(glyfo VERSION (\S+)/m)[1];
export const START_LINE = `Glyfo ${VERSION} started.`;

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Polls `probe` until it returns a truthy value; throws with `what` after `timeout` ms. */
export async function waitFor(probe, { timeout = 10000, interval = 100, what = 'the condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    last = await probe();
    if (last) return last;
    if (Date.now() >= deadline) throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    await sleep(interval);
  }
}

export function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `glyfo-e2e-${prefix}-`));
}

// ---- X display ----

export async function xdotool(...args) {
  for (let attempt = 1; ; attempt++) {
    try {
      const { stdout } = await run('xdotool', args, { timeout: 15000 });
      return stdout.trim();
    } catch (error) {
      // search finds nothing: exit code 1 and no output
      if (error.code === 1 && !error.stderr) return '';
      // A window that went away while search looked at it: look again.
      if (args[0] === 'search' && /BadWindow/.test(error.stderr ?? '') && attempt < 3) continue;
      throw error;
    }
  }
}

export async function visibleWindows(name) {
  const out = await xdotool('search', '--onlyvisible', '--name', name);
  return out ? out.split('\n').map(Number) : [];
}

export async function focusedWindow() {
  try {
    return Number(await xdotool('getwindowfocus'));
  } catch {
    return 0;
  }
}

export async function windowGeometry(id) {
  const out = await xdotool('getwindowgeometry', '--shell', String(id));
  const value = Object.fromEntries(out.split('\n').map((l) => l.split('=')));
  return { x: Number(value.X), y: Number(value.Y), width: Number(value.WIDTH), height: Number(value.HEIGHT) };
}

/** The mapped picker window (the one titled exactly "Glyfo"), or 0. */
export async function pickerWindow() {
  const ids = await visibleWindows('^Glyfo$');
  return ids[0] ?? 0;
}

export async function settingsWindow() {
  const ids = await visibleWindows('^Glyfo Settings$');
  return ids[0] ?? 0;
}

/** The window's _NET_WM_STATE atoms and whether it carries an icon, as the task bar reads them. */
export async function windowState(id) {
  const { stdout } = await run('xprop', ['-id', String(id), '_NET_WM_STATE', '_NET_WM_ICON'], { timeout: 5000 });
  return {
    states: (stdout.match(/_NET_WM_STATE\(ATOM\) = (.*)/)?.[1] ?? '').split(',').map((s) => s.trim()).filter(Boolean),
    icon: /_NET_WM_ICON\(CARDINAL\)/.test(stdout),
  };
}

export async function keys(...combos) {
  await xdotool('key', '--clearmodifiers', '--delay', '60', ...combos);
}

export async function type(text) {
  await xdotool('type', '--delay', '40', text);
}

/** The pointer rests in a corner, away from where the picker opens. */
export async function pointerToCorner() {
  await xdotool('mousemove', '5', '5');
}

export async function clipboard() {
  try {
    const { stdout } = await run('xclip', ['-selection', 'clipboard', '-o'], { timeout: 5000 });
    return stdout;
  } catch {
    return '';
  }
}

/** Puts the text on the clipboard; xclip stays behind to serve it until another program takes it. */
export async function setClipboard(text) {
  await new Promise((resolve, reject) => {
    const xclip = spawn('xclip', ['-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'inherit'] });
    xclip.on('error', reject);
    xclip.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`xclip ended with ${code}`))));
    xclip.stdin.end(text);
  });
}

/** Number of distinct colours in a region of a window: a rendered emoji grid has thousands. */
export async function regionColours(id, { x, y, width, height }) {
  try {
    const { stdout } = await run('sh', ['-c',
      `import -window ${id} png:- | convert png:- -crop ${width}x${height}+${x}+${y} +repage -format %k info:`],
    { timeout: 10000 });
    return Number(stdout.trim()) || 0;
  } catch {
    return 0;
  }
}

/** A hash of a window region's pixels. */
export async function regionSignature(id, { x, y, width, height }) {
  try {
    const { stdout } = await run('sh', ['-c',
      `import -window ${id} png:- | convert png:- -crop ${width}x${height}+${x}+${y} +repage -format %# info:`],
    { timeout: 10000 });
    return stdout.trim();
  } catch {
    return '';
  }
}

/** Mean brightness (0 dark .. 1 light) of a window's area. */
export async function meanBrightness(file, { x, y, width, height }) {
  const { stdout } = await run('convert', [file, '-crop', `${width}x${height}+${x}+${y}`, '+repage',
    '-colorspace', 'Gray', '-format', '%[fx:mean]', 'info:']);
  return Number(stdout.trim());
}

export async function screenshot(file) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  await run('import', ['-window', 'root', file], { timeout: 15000 });
  return file;
}

// ---- Secret Service ----

export async function storeSecret(appId, account, secret) {
  await new Promise((resolve, reject) => {
    const child = spawn('secret-tool', ['store', '--label', `Glyfo ${account}`, 'service', appId, 'account', account],
      { stdio: ['pipe', 'ignore', 'pipe'] });
    let err = '';
    child.stderr.on('data', (d) => (err += d));
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`secret-tool store: ${code} ${err}`))));
    child.stdin.end(secret);
  });
}

export async function lookupSecret(appId, account) {
  try {
    const { stdout } = await run('secret-tool', ['lookup', 'service', appId, 'account', account], { timeout: 10000 });
    return stdout;
  } catch {
    return null;
  }
}

export async function clearSecret(appId, account) {
  await run('secret-tool', ['clear', 'service', appId, 'account', account]).catch(() => {});
}

// ---- The program ----

const running = new Set();
const PICKER_WINDOW = { x: 0, y: 0, width: 380, height: 480 };

/** Stops every program a test started and left running (a failed test's leftovers). */
export async function stopAll() {
  await Promise.all([...running].map((g) => g.stop()));
}

export class Glyfo {
  /**
   * program: the executable; config: text of config.toml or null; env: extra variables;
   * launcher: a command and its arguments that every launch goes through, the program's
   * path appended (as a desktop's launcher does).
   * Every start gets a fresh HOME and finds its folders where a user's would be: the
   * settings in ~/.config/glyfo (dataDir), usage counts and the log in ~/.local/state/glyfo
   * (stateDir); GLYFO_HOME and the XDG variables of the session are not passed on.
   */
  static async start({ program, config = null, env = {}, home = null, caFile, launcher = [] }) {
    const g = new Glyfo();
    g.program = program;
    g.launcher = launcher;
    g.home = home ?? tempDir('home');
    g.dataDir = path.join(g.home, '.config', 'glyfo');
    g.stateDir = path.join(g.home, '.local', 'state', 'glyfo');
    if (config !== null) {
      fs.mkdirSync(g.dataDir, { recursive: true, mode: 0o700 });
      fs.writeFileSync(path.join(g.dataDir, 'config.toml'), config);
    }
    const inherited = { ...process.env };
    for (const name of ['GLYFO_HOME', 'XDG_CONFIG_HOME', 'XDG_STATE_HOME']) delete inherited[name];
    g.env = { ...inherited, HOME: g.home, GLYFO_TEST_CA_FILE: caFile, ...env };
    g.logFile = path.join(g.stateDir, 'glyfo.log');
    g.startedAt = Date.now();
    g.child = g.launch();
    g.pid = g.child.pid;
    running.add(g);
    g.child.exit.then(() => running.delete(g));
    return g;
  }

  launch() {
    const [command, ...args] = [...this.launcher, this.program];
    const child = spawn(command, args, { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    child.output = '';
    child.stdout.on('data', (d) => (child.output += d));
    child.stderr.on('data', (d) => (child.output += d));
    child.exit = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    return child;
  }

  /** A second launch with the same environment; resolves with its exit code. */
  async launchAgain(timeout = 15000) {
    const again = this.launch();
    const result = await Promise.race([again.exit, sleep(timeout).then(() => null)]);
    if (!result) {
      again.kill('SIGKILL');
      throw new Error(`the second launch did not end within ${timeout} ms`);
    }
    return result;
  }

  log() {
    try {
      return fs.readFileSync(this.logFile, 'utf8');
    } catch {
      return '';
    }
  }

  startLines() {
    return this.log().split('\n').filter((l) => l.endsWith(` ${START_LINE}`)).length;
  }

  async waitForLog(pattern, timeout = 10000) {
    return waitFor(() => pattern.test(this.log()), { timeout, what: `a log line matching ${pattern}\n--- log ---\n${this.log()}` });
  }

  alive() {
    return this.child.exitCode === null && this.child.signalCode === null;
  }

  /** Waits for the exit; resolves with {code, signal}, or null when it is still running. */
  async exited(timeout) {
    return Promise.race([this.child.exit, sleep(timeout).then(() => null)]);
  }

  /** The start line is written and the shortcut is grabbed (the picker page may still load). */
  async started(timeout = 15000) {
    await this.waitForLog(new RegExp(`INFO  ${START_LINE.replace(/\./g, '\\.')}`), timeout);
    if (!this.alive()) throw new Error(`the program ended at start: ${this.child.output}`);
  }

  /**
   * Presses the shortcut until the picker shows its rendered grid. The page loads while the
   * window is hidden, so the first presses may show an empty panel; the probe is the grid
   * area of the window holding many colours (emoji).
   */
  async openPicker({ timeout = 30000 } = {}) {
    await pointerToCorner();
    const deadline = Date.now() + timeout;
    for (;;) {
      if (!(await pickerWindow())) await keys('ctrl+shift+super+e');
      const id = await waitFor(pickerWindow, { timeout: 3000, what: 'the picker window to map' }).catch(() => 0);
      if (id) {
        const rendered = await waitFor(async () => (await regionColours(id, { x: 10, y: 70, width: 360, height: 330 })) > 200,
          { timeout: Math.max(500, Math.min(4000, deadline - Date.now())), interval: 150, what: 'the grid' }).catch(() => false);
        if (rendered) {
          await waitFor(async () => (await focusedWindow()) === id, { timeout: 3000, what: 'the picker to have the focus' });
          if (!this.pickerSettled) {
            // The first showing still lays out the whole catalog: wait for the picture to hold still.
            let last = '';
            await waitFor(async () => {
              const now = await regionSignature(id, PICKER_WINDOW);
              const same = now !== '' && now === last;
              last = now;
              return same;
            }, { timeout: 10000, interval: 300, what: 'the first picker to settle' }).catch(() => {});
            this.pickerSettled = true;
          }
          await sleep(250); // the page's `shown` handler puts the caret into the field
          return id;
        }
      }
      if (Date.now() >= deadline) throw new Error('the picker did not show its emoji grid');
    }
  }

  async stop() {
    if (!this.alive()) return this.child.exit;
    this.child.kill('SIGTERM');
    const result = await this.exited(5000);
    if (result) return result;
    this.child.kill('SIGKILL');
    return this.child.exit;
  }
}
