// End-to-end checks of the real program on a headless Wayland compositor (sway, no X server):
// without a desktop portal, start, second launch, the picker as a layer surface with the
// keyboard, copying, hiding, the settings window and quitting; then the shortcut through a
// stand-in GlobalShortcuts portal on the session bus.
//
// Run inside scripts/with-session.sh --wayland (ctest does), with GLYFO_E2E_PROGRAM,
// GLYFO_E2E_ARTIFACTS and GLYFO_APP_ID as for the X11 suite.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { APP_ID, ARTIFACTS, Glyfo, PROGRAM, sleep, stopAll, tempDir, waitFor } from './lib/desktop.mjs';
import { GRID, PICKER, copyPartyWithTheKeyboard, pasted, press, screenColours, screenshot, swayWindow, swaymsg, wtype } from './lib/wayland.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..');
// Just left of the picker and below it: the bare output.
const BESIDE = [{ x: PICKER.x - 60, y: PICKER.y, width: 50, height: 480 }, { x: PICKER.x, y: 650, width: 380, height: 50 }];
const SETTINGS = 'Glyfo Settings';

async function pickerDrawn() {
  return (await screenColours(GRID)) > 200;
}

async function pickerShown(what) {
  await waitFor(pickerDrawn, { timeout: 15000, interval: 150, what });
}

async function pickerHidden(what) {
  await waitFor(async () => (await screenColours(GRID)) <= 2, { timeout: 5000, interval: 150, what });
}

const copyParty = () => copyPartyWithTheKeyboard({ type: wtype, press, hidden: pickerHidden });

before(() => {
  assert.ok(fs.existsSync(PROGRAM), `the test program is missing: ${PROGRAM} (scripts/build-e2e.sh builds it)`);
  assert.ok(process.env.WAYLAND_DISPLAY && !process.env.DISPLAY, 'run this suite in scripts/with-session.sh --wayland');
  fs.mkdirSync(ARTIFACTS, { recursive: true });
});

after(stopAll);

describe('Glyfo on Wayland', { timeout: 150000 }, () => {
  let glyfo;
  before(async () => {
    glyfo = await Glyfo.start({ program: PROGRAM, config: 'theme = "light"\n' });
  });
  after(() => glyfo?.stop());

  test('starts with the picker hidden; without a shortcut portal the settings open at the shortcut at the first start', async () => {
    await glyfo.started();
    await glyfo.waitForLog(/WARN  The shortcut Control\+Shift\+Super\+E could not be registered[.:]/);
    // In sway's window tree, where layer surfaces never are: an ordinary toplevel.
    await waitFor(() => swayWindow(SETTINGS), { timeout: 10000, what: 'the settings window' });
    for (let i = 0; i < 5; i++) {
      assert.ok(!(await pickerDrawn()), 'the picker shows at start');
      await sleep(150);
    }
    await swaymsg(`[title="^${SETTINGS}$"]`, 'kill');
    await waitFor(async () => !(await swayWindow(SETTINGS)), { timeout: 5000, what: 'the settings window to close' });
    assert.ok(glyfo.alive(), 'closing the settings window ended the program');
  });

  test('the next start on the same desktop logs the missing shortcut but opens no settings', async () => {
    await glyfo.stop();
    glyfo = await Glyfo.start({ program: PROGRAM, home: glyfo.home });
    await glyfo.started();
    await waitFor(() => glyfo.log().match(/WARN  The shortcut Control\+Shift\+Super\+E could not be registered: /g)?.length === 2,
      { timeout: 10000, what: `the second start's warning\n--- log ---\n${glyfo.log()}` });
    await sleep(2000);
    assert.equal(await swayWindow(SETTINGS), null, 'the settings opened again at the second start');
  });

  test('a second launch ends with 0 and shows the picker, placed and with the keyboard', async () => {
    const second = await glyfo.launchAgain();
    assert.deepEqual(second, { code: 0, signal: null });
    await pickerShown('the picker after the second launch');
    for (const area of BESIDE) assert.ok((await screenColours(area)) <= 2, `the picker is not where it belongs: ${JSON.stringify(area)} is drawn on`);
    await screenshot(path.join(ARTIFACTS, 'e2e-wayland-picker.png'));
    await copyParty();
  });

  test('the copied emoji stays on the clipboard after the picker hides', async () => {
    await sleep(1000);
    assert.equal(await pasted(), '🎉');
    const usage = JSON.parse(fs.readFileSync(path.join(glyfo.stateDir, 'usage.json'), 'utf8'));
    assert.deepEqual(usage, { entries: [{ char: '🎉', count: 1 }] });
  });

  test('Escape hides the picker', async () => {
    await glyfo.launchAgain();
    await pickerShown('the picker');
    await sleep(500);
    await press('Escape');
    await pickerHidden('Escape to hide the picker');
    assert.ok(glyfo.alive());
  });

  test('Super+comma opens the settings from the picker, which hides; Escape closes them', async () => {
    await glyfo.launchAgain();
    await pickerShown('the picker');
    await sleep(500);
    await press('logo+comma');
    await waitFor(async () => (await swayWindow(SETTINGS))?.focused, { timeout: 5000, what: 'the settings window to have the focus' });
    await pickerHidden('the picker to hide once the settings have the focus');
    const { rect } = await swayWindow(SETTINGS);
    const sidebar = { x: rect.x + 10, y: rect.y + 40, width: 190, height: 260 };
    const drawn = await waitFor(async () => (await screenColours(sidebar)) > 30, { timeout: 15000, interval: 200, what: 'the settings page' })
      .then(() => true, () => false);
    await screenshot(path.join(ARTIFACTS, 'e2e-wayland-settings.png'));
    assert.ok(drawn, 'the settings page stays blank');
    await sleep(300);
    await press('Escape');
    await waitFor(async () => !(await swayWindow(SETTINGS)), { timeout: 5000, what: 'Escape to close the settings window' });
    assert.ok(glyfo.alive());
  });

  test('Super+Q in the picker ends the program with exit code 0', async () => {
    await glyfo.launchAgain();
    await pickerShown('the picker');
    await sleep(500);
    await press('logo+q');
    assert.deepEqual(await glyfo.exited(5000), { code: 0, signal: null });
  });
});

// A desktop with the GlobalShortcuts portal (GNOME, KDE Plasma, Hyprland): a stand-in plays it
// on the session bus; the program takes it without being told, as on any Wayland desktop.
describe('the shortcut through the desktop portal on Wayland', { timeout: 120000 }, () => {
  const double = path.join(repo, 'desktop', 'framework', 'tests', 'portal_double.py');
  const record = path.join(tempDir('portal'), 'calls.json');
  let portal;
  let glyfo;
  const calls = () => (fs.existsSync(record) ? JSON.parse(fs.readFileSync(record, 'utf8')) : []);
  const steer = (method, ...args) => execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.portal.Desktop',
    '--object-path', '/org/freedesktop/portal/desktop', '--method', `dev.glyfo.test.PortalDouble.${method}`, ...args]);

  before(async () => {
    portal = spawn('/usr/bin/python3', [double, '--record', record], { stdio: ['ignore', 'pipe', 'inherit'] });
    await new Promise((resolve, reject) => {
      portal.stdout.once('data', resolve);
      portal.once('exit', (code) => reject(new Error(`the stand-in portal ended with ${code}`)));
    });
    glyfo = await Glyfo.start({ program: PROGRAM, config: 'theme = "light"\n' });
  });
  after(async () => {
    await glyfo?.stop();
    portal?.kill('SIGTERM');
  });

  test('the app id is registered first, then the settings\' shortcut is bound as the portal writes it', async () => {
    await glyfo.started();
    await waitFor(() => calls().some((c) => c[0] === 'BindShortcuts'), { timeout: 10000, what: 'BindShortcuts' });
    const seen = calls();
    assert.deepEqual(seen.map((c) => c[0]), ['Register', 'CreateSession', 'BindShortcuts']);
    assert.equal(seen[0][2][0], APP_ID);
    assert.deepEqual(seen[2][2][1], [['show-picker', { description: 'Show the emoji picker', preferred_trigger: 'CTRL+SHIFT+LOGO+e' }]]);
    await sleep(1000);
    assert.equal(await swayWindow(SETTINGS), null, 'the settings opened although the desktop bound the shortcut');
    assert.doesNotMatch(glyfo.log(), /WARN  The shortcut/);
  });

  test('Activated, with the desktop\'s activation token, shows the picker with the keyboard: a word and Enter copy', async () => {
    // The suite's earlier copy must not pass for this one.
    execFileSync('wl-copy', ['--clear']);
    assert.equal(await pasted(), '');
    steer('ActivateWithToken', 'show-picker', 'a-token-from-the-desktop');
    steer('Deactivate', 'show-picker');
    await pickerShown('the picker after Activated');
    await copyParty();
  });

  test('Activated again while the picker is shown and focused hides it', async () => {
    steer('Activate', 'show-picker');
    await pickerShown('the picker after Activated');
    await sleep(500); // past the focus settling
    steer('Deactivate', 'show-picker');
    steer('Activate', 'show-picker');
    await pickerHidden('the picker to hide on the next Activated');
    assert.ok(glyfo.alive());
  });

  // Hidden and called again at once, the picker must not take the focus it lost at the hide
  // for a loss in its new showing, before the compositor has handed it the keyboard.
  test('Activated right after Escape hid the picker shows it, and it stays', async () => {
    const pressShortcut = () => {
      steer('Activate', 'show-picker');
      steer('Deactivate', 'show-picker');
    };
    // Escape hides it within a few ms and the next Activated takes some 20-40 ms to arrive:
    // together these delays step through the 150 ms a focus change settles on Wayland.
    for (const delay of [60, 70, 80, 90, 100, 110, 120, 130, 140]) {
      pressShortcut();
      await pickerShown('the picker after Activated');
      await sleep(400);
      await press('Escape');
      await sleep(delay);
      pressShortcut();
      await pickerShown(`the picker after Activated ${delay} ms after it hid`);
      await sleep(400);
      assert.ok(await pickerDrawn(), `the picker shown ${delay} ms after it hid went away again`);
      await press('Escape');
      await pickerHidden('Escape to hide the picker');
    }
    assert.ok(glyfo.alive());
  });
});
