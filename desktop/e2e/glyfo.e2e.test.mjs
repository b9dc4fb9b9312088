// End-to-end checks of the real program on an Xvfb display with a real Secret Service and
// loopback HTTPS servers standing in for Anthropic, Vek and the update server.
//
// Run inside scripts/with-session.sh --x11 --wm (ctest does), with:
//   GLYFO_E2E_PROGRAM   the test variant of the program (scripts/build-e2e.sh)
//   GLYFO_E2E_KEYS      the folder of the update signing key pair
//   GLYFO_E2E_ARTIFACTS where screenshots go
//   GLYFO_APP_ID        the application identifier (service of the keyring items)
import assert from 'node:assert/strict';
import { execFile, execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
  Glyfo, clipboard, clearSecret, focusedWindow, keys, lookupSecret, meanBrightness, pickerWindow,
  pointerToCorner, regionColours, screenshot, setClipboard, settingsWindow, sleep, stopAll, storeSecret, tempDir, type,
  visibleWindows, waitFor,
  windowGeometry, windowState, xdotool,
} from './lib/desktop.mjs';
import { FakeServer, PORTS, canonicalJson, makeCertificate } from './lib/servers.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..');
const PROGRAM = process.env.GLYFO_E2E_PROGRAM ?? path.join(repo, 'build', 'e2e-program', 'desktop', 'glyfo');
const KEYS = process.env.GLYFO_E2E_KEYS ?? path.join(repo, 'build', 'e2e-keys');
const ARTIFACTS = process.env.GLYFO_E2E_ARTIFACTS ?? path.join(repo, 'build', 'artifacts');
const APP_ID = process.env.GLYFO_APP_ID ?? 'dev.glyfo.app';

// Fake keys: never real ones, and never allowed into the log.
const ANTHROPIC_KEY = 'sk-e2e-test-key-0042';
const VEK_KEY = 'vek-e2e-test-key-0077';

const SYSTEM_PROMPT =
  'You pick emoji. The user gives a word, a phrase, an idea or a whole sentence, in any language. Answer with the standard Unicode emoji that fit it best: what it says, what it feels like, and what someone would put next to it in a chat or a commit message. Put the best fit first. Give up to 12 different emoji, fewer when fewer fit, separated by single spaces. When two or three emoji in a row can tell the text as a little story, add up to 3 such combinations after the single emoji: write the emoji of one combination directly next to each other without a space, and put a space between combinations. Leave them out when the text is too small for a story. Answer with emoji only: no words, no explanation, no skin tones, nothing invented.';
const VEK_INSTRUCTIONS =
  '`text` is a word, a phrase, an idea or a whole sentence, in any language, often German or English. Each option is an emoji, named in English and described by keywords. Which emoji fits `text` best: what it says, what it feels like, and what someone would put next to it in a chat or a commit message? Choose `none of these` when no emoji among the options fits.';

const PICKER_AREA = { x: 0, y: 0, width: 380, height: 480 };

let tls;
let work;
const servers = {};

function config(lines) {
  return `${Object.entries(lines).map(([k, v]) => `${k} = ${JSON.stringify(v)}`).join('\n')}\n`;
}

function shot(name) {
  return screenshot(path.join(ARTIFACTS, `e2e-${name}.png`));
}

/** Crops a root screenshot to a window and stores it beside it. */
async function windowShot(name, id) {
  const file = await shot(`${name}-screen`);
  const g = await windowGeometry(id);
  const out = path.join(ARTIFACTS, `e2e-${name}.png`);
  execFileSync('convert', [file, '-crop', `${g.width}x${g.height}+${g.x}+${g.y}`, '+repage', out]);
  fs.rmSync(file);
  return out;
}

function assertKeyNotLogged(glyfo) {
  const log = glyfo.log();
  for (const key of [ANTHROPIC_KEY, VEK_KEY]) {
    assert.ok(!log.includes(key), `an API key reached glyfo.log:\n${log}`);
    assert.ok(!glyfo.child.output.includes(key), 'an API key reached the program output');
  }
}

async function copyWith(combo, expected, what) {
  await type('party');
  await sleep(300);
  await keys(combo);
  const got = await waitFor(async () => {
    const text = await clipboard();
    return text === expected ? text : null;
  }, { timeout: 3000, what: `${what}` }).catch(async () => clipboard());
  assert.equal(got, expected, `${what}: the clipboard holds ${JSON.stringify(got)}, not ${JSON.stringify(expected)}`);
}

/** After a copy the picker hides (closeAfterCopy); otherwise Escape clears and hides it. */
async function pickerGone() {
  const hidden = await waitFor(async () => !(await pickerWindow()), { timeout: 2500, what: 'the picker to hide' }).catch(() => false);
  if (!hidden) {
    await keys('Escape', 'Escape', 'Escape');
    await waitFor(async () => !(await pickerWindow()), { timeout: 3000, what: 'the picker to hide after Escape' });
  }
}

/** Opens the settings window from the picker: Tab moves from the search field to the gear button. */
async function settingsFromPicker(glyfo) {
  await glyfo.openPicker();
  await keys('Tab');
  await sleep(150);
  await keys('space');
  const id = await waitFor(settingsWindow, { timeout: 10000, what: 'the settings window' });
  await settingsReady(id);
  return id;
}

/** Waits until the settings window has the focus and its page has drawn, so keys reach the page. */
async function settingsReady(id) {
  await waitFor(async () => (await focusedWindow()) === id, { timeout: 5000, what: 'the settings window to have the focus' });
  assert.ok(await settingsRendered(id), 'the settings page stays blank');
  await sleep(300);
}

/** Waits until the settings page has drawn its sidebar (a blank window has a handful of colours). */
async function settingsRendered(id, timeout = 10000) {
  return waitFor(async () => (await regionColours(id, { x: 10, y: 40, width: 190, height: 260 })) > 30,
    { timeout, interval: 200, what: 'the settings page to render' }).then(() => true, () => false);
}

async function tabs(n) {
  for (let i = 0; i < n; i++) await keys('Tab');
  await sleep(150);
}

async function backTabs(n) {
  for (let i = 0; i < n; i++) await keys('shift+Tab');
  await sleep(150);
}

before(async () => {
  assert.ok(fs.existsSync(PROGRAM), `the test program is missing: ${PROGRAM} (scripts/build-e2e.sh builds it)`);
  work = tempDir('work');
  tls = makeCertificate(work);
  servers.anthropic = await new FakeServer('fake Anthropic', PORTS.anthropic, tls).listen();
  servers.vek = await new FakeServer('fake Vek', PORTS.vek, tls).listen();
  servers.update = await new FakeServer('fake update server', PORTS.update, tls).listen();
  fs.mkdirSync(ARTIFACTS, { recursive: true });
});

after(async () => {
  await stopAll();
  await Promise.all(Object.values(servers).map((s) => s.close()));
  fs.rmSync(work, { recursive: true, force: true });
});

function start(options) {
  return Glyfo.start({ program: PROGRAM, caFile: tls.certFile, ...options });
}

describe('a day with the picker', { timeout: 120000 }, () => {
  let glyfo;
  before(async () => {
    await clearSecret(APP_ID, 'anthropic');
    await clearSecret(APP_ID, 'vek');
    servers.anthropic.reset(() => ({ json: { content: [{ type: 'text', text: '🎉 🥳 🎊' }], stop_reason: 'end_turn' } }));
    glyfo = await start({ config: config({ theme: 'light' }) });
  });
  after(async () => {
    if (glyfo) {
      await glyfo.stop();
      assertKeyNotLogged(glyfo);
    }
  });

  test('starts in the background and writes its start line', async () => {
    await glyfo.started();
    assert.match(glyfo.log().split('\n')[0], /^\d+ INFO  Glyfo 0\.1\.0 started\.$/);
    // No window maps during start-up.
    for (let i = 0; i < 8; i++) {
      assert.deepEqual(await visibleWindows('Glyfo'), [], 'a Glyfo window is visible after start');
      await sleep(150);
    }
  });

  test('the shortcut shows the focused picker on the pointer\'s monitor', async () => {
    const id = await glyfo.openPicker();
    assert.equal(await focusedWindow(), id);
    const g = await windowGeometry(id);
    // 1920x1080 screen, 380x480 picker: centred, a quarter of the free height from the top.
    assert.deepEqual({ x: g.x, y: g.y, width: g.width, height: g.height }, { x: 770, y: 150, width: 380, height: 480 });
    // The picker stays out of the task bar and the window switcher.
    const { states } = await windowState(id);
    assert.ok(states.includes('_NET_WM_STATE_SKIP_TASKBAR') && states.includes('_NET_WM_STATE_SKIP_PAGER'), `picker: ${states}`);
    await windowShot('picker-light', id);
  });

  test('the shortcut pressed again hides the focused picker, which stays hidden', async (t) => {
    const presses = [
      { what: 'a quick press', steps: [['key', '--clearmodifiers', 'ctrl+shift+super+e']] },
      { what: 'keys held for a moment', steps: [['keydown', 'ctrl+shift+super+e'], 400, ['keyup', 'ctrl+shift+super+e']] },
    ];
    for (const press of presses) {
      await t.test(press.what, async () => {
        const id = await glyfo.openPicker();
        assert.equal(await focusedWindow(), id, 'the picker does not have the focus');
        for (const step of press.steps) {
          if (typeof step === 'number') await sleep(step);
          else await xdotool(...step);
        }
        await waitFor(async () => !(await pickerWindow()), { timeout: 3000, what: 'the shortcut to hide the picker' });
        await sleep(800);
        assert.equal(await pickerWindow(), 0, 'the picker came back after the shortcut hid it');
        assert.ok(glyfo.alive());
      });
    }
  });

  test('party and Enter copy the first match, count it and hide the picker', async () => {
    await pickerWindow().then((id) => id || glyfo.openPicker());
    await copyWith('Return', '🎉', 'Enter after "party"');
    await pickerGone();
    const usage = JSON.parse(fs.readFileSync(path.join(glyfo.stateDir, 'usage.json'), 'utf8'));
    assert.deepEqual(usage, { entries: [{ char: '🎉', count: 1 }] });
    // The user's own: private folders and files, and nothing made outside the XDG folders.
    for (const [file, mode] of [[glyfo.stateDir, 0o700], [path.join(glyfo.stateDir, 'usage.json'), 0o600], [glyfo.logFile, 0o600]]) {
      assert.equal(fs.statSync(file).mode & 0o777, mode, file);
    }
    assert.ok(!fs.existsSync(path.join(glyfo.home, 'Library')), '~/Library was made');
  });

  test('Super and Alt change what Enter copies', async (t) => {
    const cases = [
      { combo: 'super+Return', expected: ':tada:', what: 'Super+Enter copies the shortcode' },
      { combo: 'alt+Return', expected: 'U+1F389', what: 'Alt+Enter copies the code points' },
      { combo: 'shift+Return', expected: '🎉', what: 'Shift+Enter copies like Enter' },
    ];
    for (const c of cases) {
      await t.test(c.what, async () => {
        await glyfo.openPicker();
        await copyWith(c.combo, c.expected, c.what);
        await pickerGone();
      });
    }
  });

  test('Escape clears the query first and hides the picker second', async () => {
    await glyfo.openPicker();
    await type('party');
    await sleep(300);
    await keys('Escape');
    await sleep(500);
    assert.ok(await pickerWindow(), 'the first Escape hid the picker instead of clearing the query');
    await keys('Escape');
    await waitFor(async () => !(await pickerWindow()), { timeout: 3000, what: 'the second Escape to hide the picker' });
    assert.ok(glyfo.alive());
  });

  test('a 4 MiB paste into the search is cut, and Escape still hides the picker at once', async () => {
    await setClipboard('party '.repeat((4 * 1024 * 1024) / 6));
    await glyfo.openPicker();
    await keys('ctrl+v');
    await sleep(300);
    // The first Escape clears the query, the second hides: a page busy with the paste takes neither.
    await keys('Escape', 'Escape');
    await waitFor(async () => !(await pickerWindow()), { timeout: 5000, what: 'Escape to hide the picker after the paste' });
    assert.ok(glyfo.alive());
  });

  test('Super+comma in the picker opens the settings window', async () => {
    await glyfo.openPicker();
    await keys('super+comma');
    const id = await waitFor(settingsWindow, { timeout: 4000, what: 'the settings window' }).catch(() => 0);
    if (!id) await keys('Escape', 'Escape');
    assert.ok(id, 'Super+comma did not open the settings: the Super key does not reach the page as Command (metaKey)');
    await settingsReady(id);
    await keys('Escape');
    await waitFor(async () => !(await settingsWindow()), { timeout: 5000, what: 'the settings window to close' });
  });

  test('the gear button opens the settings; a key saved there lands in the Secret Service', async () => {
    const id = await settingsFromPicker(glyfo);
    await windowShot('settings-ai', id);
    // An ordinary window in the task bar and the switcher, with the program's icon.
    const settingsState = await windowState(id);
    assert.ok(settingsState.icon, 'the settings window has no icon');
    assert.ok(!settingsState.states.some((s) => s.startsWith('_NET_WM_STATE_SKIP_')), `settings window: ${settingsState.states}`);
    // The window opens with the focus on its section's first control, the provider switch;
    // then Anthropic's key page link and its key field.
    await tabs(2);
    await type(ANTHROPIC_KEY);
    await keys('Return');
    const stored = await waitFor(() => lookupSecret(APP_ID, 'anthropic'), { timeout: 8000, what: 'the key in the Secret Service' })
      .catch(() => null);
    assert.equal(stored, ANTHROPIC_KEY, 'the key typed into the Anthropic key field is not in the Secret Service');
    // A saved key is tested at once: the provider receives it.
    const asked = await servers.anthropic.waitForRequest((r) => r.path === '/v1/messages', 10000, 'provider test');
    assert.equal(asked.headers['x-api-key'], ANTHROPIC_KEY);
    assert.equal(JSON.parse(asked.body).messages[0].content, 'party');
    await sleep(800);
    await windowShot('settings-key-saved', id);
  });

  test('choosing Dark in Appearance writes config.toml', async () => {
    if (await settingsWindow()) {
      await keys('Escape');
      await waitFor(async () => !(await settingsWindow()), { timeout: 5000, what: 'the settings window to close' });
    }
    await settingsFromPicker(glyfo);
    await backTabs(3); // from the provider switch: Done, About, the Appearance tab
    await keys('space');
    await sleep(400);
    await tabs(3); // the Appearance tab again, Done, the theme switch (Light is chosen)
    await keys('Right');
    const file = path.join(glyfo.dataDir, 'config.toml');
    const written = await waitFor(() => {
      try {
        return /^theme = "dark"$/m.test(fs.readFileSync(file, 'utf8'));
      } catch {
        return false;
      }
    }, { timeout: 5000, what: 'theme = "dark" in config.toml' }).catch(() => false);
    await sleep(500);
    await windowShot('settings-appearance-dark', await settingsWindow());
    assert.ok(written, `config.toml after choosing Dark:\n${fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '(missing)'}`);
  });

  test('Quit Glyfo in About ends the program with exit code 0', async () => {
    if (await settingsWindow()) {
      await keys('Escape');
      await waitFor(async () => !(await settingsWindow()), { timeout: 5000, what: 'the settings window to close' });
      await sleep(500);
      assert.ok(glyfo.alive(), 'closing the settings window ended the program');
    }
    await settingsFromPicker(glyfo);
    await backTabs(2); // from the provider switch: Done, the About tab
    await keys('space');
    await sleep(500);
    await windowShot('settings-about', await settingsWindow());
    await tabs(5); // Done, the update row's button, the configuration file, the log file, Quit
    await keys('space');
    const result = await glyfo.exited(8000);
    assert.ok(result, 'the program still runs after Quit Glyfo');
    assert.deepEqual(result, { code: 0, signal: null });
  });
});

describe('Enter copies the shortcode, dark theme', { timeout: 90000 }, () => {
  let glyfo;
  before(async () => {
    glyfo = await start({ config: config({ theme: 'dark', enterCopies: 'shortcode' }) });
    await glyfo.started();
  });
  after(() => glyfo?.stop());

  test('the dark picker is darker than the light one', async () => {
    const id = await glyfo.openPicker();
    const dark = await windowShot('picker-dark', id);
    const light = path.join(ARTIFACTS, 'e2e-picker-light.png');
    const darkMean = await meanBrightness(dark, PICKER_AREA);
    assert.ok(darkMean < 0.35, `the dark picker's mean brightness is ${darkMean}`);
    if (fs.existsSync(light)) {
      const lightMean = await meanBrightness(light, PICKER_AREA);
      assert.ok(lightMean > 0.65, `the light picker's mean brightness is ${lightMean}`);
    }
    await keys('Escape');
    await pickerGone();
  });

  test('the key table with enterCopies = shortcode', async (t) => {
    const cases = [
      { combo: 'Return', expected: ':tada:', what: 'Enter copies the shortcode' },
      { combo: 'super+Return', expected: '🎉', what: 'Super+Enter copies the emoji' },
      { combo: 'alt+Return', expected: 'U+1F389', what: 'Alt+Enter copies the code points' },
    ];
    for (const c of cases) {
      await t.test(c.what, async () => {
        await glyfo.openPicker();
        await copyWith(c.combo, c.expected, c.what);
        await pickerGone();
      });
    }
  });
});

// Desktops keep what a program copied after it ends through a clipboard manager; here a
// small one (fixtures/clipboard_manager.c) plays that part for the X display.
describe('the clipboard after quit', { timeout: 60000 }, () => {
  let keeper;
  let glyfo;
  before(async () => {
    const exe = path.join(work, 'clipboard_manager');
    execFileSync('cc', ['-O', '-o', exe, path.join(here, 'fixtures', 'clipboard_manager.c'), '-lX11', '-lXfixes']);
    keeper = spawn(exe, [], { stdio: ['ignore', 'pipe', 'inherit'] });
    keeper.output = '';
    keeper.stdout.on('data', (d) => (keeper.output += d));
    await new Promise((resolve, reject) => {
      keeper.stdout.once('data', resolve);
      keeper.once('exit', (code) => reject(new Error(`clipboard_manager ended with ${code}`)));
    });
  });
  after(async () => {
    await glyfo?.stop();
    keeper?.kill('SIGTERM');
  });

  test('the copied emoji stays on the clipboard once Super+Q has ended the program', async () => {
    glyfo = await start({});
    await glyfo.started();
    await glyfo.openPicker();
    await copyWith('Return', '🎉', 'Enter after "party"');
    await pickerGone();
    await glyfo.openPicker();
    await keys('super+q');
    assert.deepEqual(await glyfo.exited(8000), { code: 0, signal: null }, 'Super+Q did not end the program');
    const kept = await waitFor(async () => ((await clipboard()) === '🎉' ? '🎉' : null), { timeout: 3000, what: 'the kept text' })
      .catch(() => clipboard());
    assert.equal(kept, '🎉', `after quit the clipboard holds ${JSON.stringify(kept)}; the manager said: ${JSON.stringify(keeper.output)}`);
  });
});

describe('the picker\'s page when it hides', { timeout: 60000 }, () => {
  let glyfo;
  after(async () => {
    await glyfo?.stop();
  });

  // JavaScriptCore's own timing may hold a full collection off for hundreds of showings while
  // what past answers left behind piles up; its log (JSC_logGC) shows each collection.
  test('every hide is followed by a full JavaScript collection in the web process', async () => {
    glyfo = await start({ env: { JSC_logGC: '1' } });
    await glyfo.started();
    const full = () => (glyfo.child.output.match(/=> FullCollection/g) ?? []).length;
    for (let round = 1; round <= 3; round++) {
      await glyfo.openPicker();
      await type('cat');
      await sleep(300);
      const before = full();
      await keys('Escape', 'Escape');
      await pickerGone();
      await waitFor(() => full() > before, { timeout: 2000, what: `a full collection after hide ${round}` });
    }
  });
});

describe('one instance, on an unreadable config.toml', { timeout: 60000 }, () => {
  let glyfo;
  before(async () => {
    // Enumeration words are lower case: "Dark" makes the whole file unreadable.
    glyfo = await start({ config: 'theme = "Dark"\n' });
    await glyfo.started();
  });
  after(() => glyfo?.stop());

  test('the unreadable file is logged once and the defaults apply', async () => {
    // The file is read while the page loads, so the start is over only once the picker shows.
    await glyfo.openPicker(); // the default shortcut works
    const warnings = glyfo.log().split('\n').filter((l) => / WARN  config\.toml could not be read: /.test(l));
    assert.equal(warnings.length, 1, `log:\n${glyfo.log()}`);
    await keys('Escape');
    await pickerGone();
  });

  test('a second launch shows the picker in the first and ends with 0', async () => {
    await glyfo.openPicker(); // the page is loaded
    await keys('Escape');
    await pickerGone();
    await pointerToCorner();
    const second = await glyfo.launchAgain();
    assert.deepEqual(second, { code: 0, signal: null });
    await waitFor(pickerWindow, { timeout: 5000, what: 'the picker after the second launch' });
    assert.equal(glyfo.startLines(), 2, 'the second launch writes its own start line');
    assert.ok(glyfo.alive());
    await keys('Escape');
    await pickerGone();
  });

  test('the picker stays open when the pointer rests where it opens', async () => {
    // On a desktop without a window manager the X focus follows the pointer; the picker
    // opens under it (the screen's centre) and must not take the focus change for leaving.
    await xdotool('mousemove', '960', '400');
    await keys('ctrl+shift+super+e');
    const shown = await waitFor(pickerWindow, { timeout: 2000, what: 'the picker' }).catch(() => 0);
    await sleep(600);
    const still = await pickerWindow();
    await pointerToCorner();
    if (still) {
      await keys('Escape');
      await pickerGone();
    }
    assert.ok(shown && still,
      'the picker hid itself right after showing: a focus-out (detail NotifyPointer) while the pointer is over it is taken for losing the focus');
  });
});

describe('the shortcut is held by another program', { timeout: 60000 }, () => {
  let grabber;
  let glyfo;
  before(async () => {
    const exe = path.join(work, 'grab_key');
    execFileSync('cc', ['-O', '-o', exe, path.join(here, 'fixtures', 'grab_key.c'), '-lX11']);
    grabber = spawn(exe, ['e', String(4 | 1 | 64)], { stdio: ['ignore', 'pipe', 'inherit'] });
    await new Promise((resolve, reject) => {
      grabber.stdout.once('data', resolve);
      grabber.once('exit', (code) => reject(new Error(`grab_key ended with ${code}`)));
    });
  });
  after(async () => {
    await glyfo?.stop();
    grabber?.kill('SIGTERM');
  });

  test('the settings window opens at start, at the shortcut section', async () => {
    glyfo = await start({});
    await glyfo.started();
    const id = await waitFor(settingsWindow, { timeout: 10000, what: 'the settings window' });
    await glyfo.waitForLog(/WARN  The shortcut Control\+Shift\+Super\+E could not be registered\./);
    assert.equal(await pickerWindow(), 0, 'the picker is shown');
    const rendered = await settingsRendered(id, 15000);
    await windowShot('settings-shortcut-taken', id);
    assert.ok(rendered, 'the settings window opened at start stays blank');
  });

  test('once the other program lets go, recording the same shortcut makes it work', async () => {
    grabber.kill('SIGTERM');
    await new Promise((resolve) => (grabber.exitCode !== null || grabber.signalCode !== null ? resolve() : grabber.once('exit', resolve)));
    const id = await waitFor(settingsWindow, { timeout: 5000, what: 'the settings window' });
    await xdotool('windowactivate', '--sync', String(id)).catch(() => {});
    await settingsReady(id);
    // The window opens at the shortcut section with the focus on Record.
    await keys('space');
    await sleep(300);
    await keys('ctrl+shift+super+e');
    await sleep(800);
    await windowShot('settings-shortcut-recorded', id);
    await pointerToCorner();
    await keys('ctrl+shift+super+e');
    const shown = await waitFor(pickerWindow, { timeout: 5000, what: 'the picker' }).catch(() => 0);
    assert.ok(shown, 'the shortcut recorded again does not open the picker: it was saved but not registered');
  });
});

// Where no X server grabs keys (Wayland), the desktop binds the shortcut through its
// GlobalShortcuts portal; here a stand-in portal on the session bus plays the desktop, and
// GLYFO_GLOBAL_SHORTCUT=portal makes the program use it on this X display.
describe('the shortcut through the desktop portal', { timeout: 90000 }, () => {
  const double = path.join(repo, 'desktop', 'framework', 'tests', 'portal_double.py');
  let portal;
  let glyfo;
  let record;
  const calls = () => (fs.existsSync(record) ? JSON.parse(fs.readFileSync(record, 'utf8')) : []);
  const steer = (method, ...args) => execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.portal.Desktop',
    '--object-path', '/org/freedesktop/portal/desktop', '--method', `dev.glyfo.test.PortalDouble.${method}`, ...args]);

  after(async () => {
    await glyfo?.stop();
    portal?.kill('SIGTERM');
  });

  test('the app id is registered, the shortcut bound, and Activated toggles the picker', async () => {
    record = path.join(work, 'portal-calls.json');
    portal = spawn('/usr/bin/python3', [double, '--record', record], { stdio: ['ignore', 'pipe', 'inherit'] });
    await new Promise((resolve, reject) => {
      portal.stdout.once('data', resolve);
      portal.once('exit', (code) => reject(new Error(`the stand-in portal ended with ${code}`)));
    });
    glyfo = await start({ env: { GLYFO_GLOBAL_SHORTCUT: 'portal' } });
    await glyfo.started();
    await waitFor(() => calls().some((c) => c[0] === 'BindShortcuts'), { what: 'BindShortcuts' });
    const seen = calls();
    assert.deepEqual(seen.map((c) => c[0]), ['Register', 'CreateSession', 'BindShortcuts']);
    assert.equal(seen[0][2][0], APP_ID);
    assert.deepEqual(seen[2][2][1], [['show-picker', { description: 'Show the emoji picker', preferred_trigger: 'CTRL+SHIFT+LOGO+e' }]]);

    await pointerToCorner();
    let id = 0;
    // The picker page may still be loading: the first activations can show an empty panel.
    await waitFor(async () => {
      steer('Activate', 'show-picker');
      id = await waitFor(pickerWindow, { timeout: 2000, what: 'the picker' }).catch(() => 0);
      return id && (await waitFor(async () => (await focusedWindow()) === id, { timeout: 2000 }).then(() => true, () => false));
    }, { timeout: 30000, interval: 500, what: 'the picker with the focus after Activated' });
    steer('Deactivate', 'show-picker');
    steer('Activate', 'show-picker');
    await waitFor(async () => !(await pickerWindow()), { timeout: 5000, what: 'the picker to hide on the next Activated' });
    assert.equal(await settingsWindow(), 0, 'the settings opened although the desktop bound the shortcut');
  });

  test('without a portal the settings open at the shortcut section at the first start only', async () => {
    await glyfo.stop();
    portal.kill('SIGTERM');
    await new Promise((resolve) => (portal.exitCode !== null ? resolve() : portal.once('exit', resolve)));
    glyfo = await start({ env: { GLYFO_GLOBAL_SHORTCUT: 'portal' } });
    await glyfo.started();
    const id = await waitFor(settingsWindow, { timeout: 10000, what: 'the settings window' });
    await glyfo.waitForLog(/WARN  The shortcut Control\+Shift\+Super\+E is not bound: /);
    assert.ok(await settingsRendered(id, 15000), 'the settings window opened at start stays blank');
    await windowShot('settings-shortcut-no-portal', id);

    // The same user's next login: the desktop is as it was, and they were told.
    await glyfo.stop();
    glyfo = await start({ env: { GLYFO_GLOBAL_SHORTCUT: 'portal' }, home: glyfo.home });
    await glyfo.started();
    await waitFor(() => glyfo.log().match(/WARN  The shortcut Control\+Shift\+Super\+E is not bound: /g)?.length === 2,
      { timeout: 10000, what: `the second start's warning\n--- log ---\n${glyfo.log()}` });
    await sleep(2000);
    assert.equal(await settingsWindow(), 0, 'the settings opened again at the second start');
  });
});

describe('AI suggestions', { timeout: 90000 }, () => {
  const SENTENCE = 'we won the championship';
  const cases = [
    {
      provider: 'anthropic',
      key: ANTHROPIC_KEY,
      server: () => servers.anthropic,
      answer: () => () => ({ json: { content: [{ type: 'text', text: '🦄 🌈 ✨ 🦄🌈' }], stop_reason: 'end_turn' } }),
      check(request) {
        assert.equal(request.method, 'POST');
        assert.equal(request.path, '/v1/messages');
        assert.equal(request.headers['x-api-key'], ANTHROPIC_KEY);
        assert.equal(request.headers['anthropic-version'], '2026-10-21');
        assert.equal(request.headers['content-type'], 'application/json; charset=utf-8');
        const expected = canonicalJson({
          model: 'claude-haiku-5-5',
          max_tokens: 2048,
          system: SYSTEM_PROMPT,
          output_config: { effort: 'low' },
          messages: [{ role: 'user', content: SENTENCE }],
        });
        assert.equal(request.body, expected, 'the Anthropic request body differs byte for byte');
      },
    },
    {
      provider: 'vek',
      key: VEK_KEY,
      server: () => servers.vek,
      // Vek answers with probabilities: the unicorn wins every question it appears in.
      answer: () => (request) => {
        const body = JSON.parse(request.body);
        const answers = {};
        for (const [key, question] of Object.entries(body.question)) {
          const probabilities = {};
          for (const name of Object.keys(question.criteria)) probabilities[name] = name === 'unicorn' ? 0.93 : 0.0004;
          answers[key] = { probabilities };
        }
        return { json: { answers, usage: { input_tokens: 1234 } } };
      },
      check(request, all) {
        assert.equal(request.method, 'POST');
        assert.equal(request.path, '/v1/quorvalen');
        assert.equal(request.headers.authorization, `Bearer ${VEK_KEY}`);
        assert.equal(request.headers['content-type'], 'application/json; charset=utf-8');
        const body = JSON.parse(request.body);
        assert.equal(request.body, canonicalJson(body), 'the Vek body is not pretty-printed with sorted keys');
        assert.equal(body.model, 'vek-latest');
        assert.deepEqual(body.state, { text: SENTENCE });
        const keysOf = Object.keys(body.question);
        assert.ok(keysOf.length >= 2, `the catalog went out in ${keysOf.length} set(s)`);
        let options = 0;
        for (const [i, k] of keysOf.entries()) {
          const q = body.question[k];
          assert.equal(q.type, 'choice');
          assert.equal(q.instructions, VEK_INSTRUCTIONS);
          assert.equal(q.criteria['none of these'], 'No emoji among the options fits the text.');
          const n = Object.keys(q.criteria).length - 1;
          assert.ok(n >= 1 && n <= 254, `${k} holds ${n} options`);
          options += n;
          assert.ok(keysOf.includes(`emoji${i}`));
        }
        assert.ok(options > 1500, `only ${options} emoji were offered`);
        // Requests for the parts, if any, carry the parts in the state.
        for (const other of all.filter((r) => r !== request)) {
          const parts = JSON.parse(other.body);
          assert.equal(parts.state.text, SENTENCE);
          assert.ok('part1' in parts.state, 'a second Vek request without parts');
        }
      },
      isMain: (r) => r.path === '/v1/quorvalen' && !('part1' in (JSON.parse(r.body).state ?? {})),
    },
  ];

  for (const c of cases) {
    test(`${c.provider}: typing a sentence asks the provider and shows its suggestions`, async () => {
      const server = c.server();
      server.reset(c.answer());
      await storeSecret(APP_ID, c.provider, c.key);
      const glyfo = await start({ config: config({ provider: c.provider }) });
      try {
        await glyfo.started();
        await glyfo.openPicker();
        await type(SENTENCE);
        const main = await server.waitForRequest(c.isMain ?? ((r) => r.method === 'POST'), 8000, 'suggestion request');
        await sleep(1000); // the answer renders; a parts request may still be under way
        await windowShot(`picker-suggestions-${c.provider}`, await pickerWindow());
        c.check(main, server.requests);
        // The suggestions stand first: Enter copies the first suggested emoji.
        await keys('Return');
        const got = await waitFor(async () => ((await clipboard()) === '🦄' ? '🦄' : null), { timeout: 3000, what: 'the copy' })
          .catch(() => clipboard());
        assert.equal(got, '🦄', `Enter copied ${JSON.stringify(got)}, not the first suggestion`);
        await pickerGone();
      } finally {
        await glyfo.stop();
        await clearSecret(APP_ID, c.provider);
      }
      assertKeyNotLogged(glyfo);
    });
  }
});

describe('updates', { timeout: 180000 }, () => {
  const sha = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
  const TARGET = `linux-${process.arch === 'arm64' ? 'aarch64' : 'x86_64'}`;
  const PACKAGE = `glyfo-0.2.0-${TARGET}`;

  /** Signs as a release is signed; without a comment minisign's default names the file. */
  function sign(file, comment = null) {
    const args = ['-S', '-s', path.join(KEYS, 'update.key'), '-m', file, '-x', `${file}.minisig`];
    if (comment !== null) args.push('-t', comment);
    execFileSync('minisign', args, { stdio: 'pipe' });
    return fs.readFileSync(`${file}.minisig`).toString('base64');
  }

  /**
   * A copy of the program to install over, the package offered as 0.2.0 and its signature:
   * made over other bytes (badSignature), or valid but naming another release (signedAs).
   */
  function prepare(name, { badSignature = false, signedAs = null } = {}) {
    const dir = tempDir(`update-${name}`);
    const installed = path.join(dir, 'bin', 'glyfo');
    fs.mkdirSync(path.dirname(installed));
    fs.copyFileSync(PROGRAM, installed);
    fs.chmodSync(installed, 0o755);
    const pkg = path.join(dir, PACKAGE);
    fs.writeFileSync(pkg, Buffer.concat([fs.readFileSync(PROGRAM), Buffer.from('\nglyfo e2e package 0.2.0\n')]));
    let signature;
    if (badSignature) {
      const other = path.join(dir, 'other');
      fs.writeFileSync(other, Buffer.concat([fs.readFileSync(pkg), Buffer.from('tampered')]));
      signature = sign(other);
    } else if (signedAs) {
      // What minisign writes by default for that release's file.
      const seconds = Math.floor(Date.now() / 1000);
      signature = sign(pkg, `timestamp:${seconds}\tfile:glyfo-${signedAs}-${TARGET}\thashed`);
    } else {
      signature = sign(pkg);
    }
    const manifest = {
      version: '0.2.0',
      notes: 'Faster search.',
      pub_date: '2026-12-01T00:00:00Z',
      platforms: { [TARGET]: { url: `https://127.0.0.1:${PORTS.update}/download/${PACKAGE}`, signature } },
    };
    servers.update.reset((request) => {
      if (request.path === '/download/latest.json') return { json: manifest };
      if (request.path === `/download/${PACKAGE}`) return { raw: fs.readFileSync(pkg), type: 'application/octet-stream' };
      return { status: 404, json: {} };
    });
    return { dir, installed, pkg };
  }

  /** Starts the installed copy, waits for its first check and presses "Install and relaunch". */
  async function install(glyfo) {
    await glyfo.started();
    const failedCheck = () => glyfo.log().split('\n').find((l) => l.includes('The check for an update failed'));
    await waitFor(() => failedCheck() || servers.update.requests.some((r) => r.path === '/download/latest.json'),
      { timeout: 10000, what: 'the update check at start' });
    await sleep(1000);
    assert.ok(!failedCheck(),
      `the check at start failed, so nothing is offered (does the updater trust GLYFO_TEST_CA_FILE?): ${failedCheck()}`);
    // With an update offered the gear button opens the settings at About.
    await settingsFromPicker(glyfo);
    await windowShot('settings-update-available', await settingsWindow());
    // The window opens at About with the focus on "Install and relaunch".
    await keys('space');
    await servers.update.waitForRequest((r) => r.path === `/download/${PACKAGE}`, 10000, 'package download');
  }

  test('a signed 0.2.0 is installed over the program, which starts again', async () => {
    const { dir, installed, pkg } = prepare('good');
    let glyfo;
    try {
      glyfo = await Glyfo.start({ program: installed, caFile: tls.certFile });
      await install(glyfo);
      await waitFor(() => glyfo.startLines() >= 2, { timeout: 15000, what: 'the start line of the restarted program' });
      assert.equal(sha(installed), sha(pkg), 'the installed program is not the package');
      assert.ok(glyfo.alive(), 'the program ended instead of starting again');
      const exe = fs.readlinkSync(`/proc/${glyfo.pid}/exe`);
      assert.equal(exe, installed, 'the restarted process runs the replaced (deleted) program image, not the installed update');
    } finally {
      await glyfo?.stop();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  const refusals = [
    { name: 'bad', what: 'a package whose signature does not match', options: { badSignature: true },
      log: /WARN  The update could not be installed: .*signature/ },
    { name: 'older', what: 'a validly signed package of another release offered as 0.2.0', options: { signedAs: '0.1.9' },
      log: new RegExp(`WARN  The update could not be installed: the signature's trusted comment does not name ${PACKAGE}`) },
  ];
  for (const c of refusals) {
    test(`${c.what} is refused and the program stays`, async () => {
      const { dir, installed } = prepare(c.name, c.options);
      const before = sha(installed);
      let glyfo;
      try {
        glyfo = await Glyfo.start({ program: installed, caFile: tls.certFile });
        await install(glyfo);
        await glyfo.waitForLog(c.log, 10000);
        await sleep(800);
        await windowShot(`settings-update-refused-${c.name}`, await settingsWindow());
        assert.equal(sha(installed), before, 'the program file changed');
        assert.equal(glyfo.startLines(), 1, 'the program started again');
        assert.ok(glyfo.alive());
      } finally {
        await glyfo?.stop();
        fs.rmSync(dir, { recursive: true, force: true });
      }
    });
  }
});
