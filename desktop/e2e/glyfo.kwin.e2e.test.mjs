// End-to-end checks of the real program on KDE Plasma's compositor and portals, as Debian 12
// ships them (KWin 5.27 on a virtual output, kglobalaccel inside KWin, xdg-desktop-portal with
// its KDE backend; no stand-in): the program, launched in an app-dev.glyfo.app-N.scope as
// Plasma launches applications, binds its shortcut through the real portal; pressing it shows
// the picker as a layer surface with the keyboard; typing and Enter copy; Escape and a click
// into another window hide it; a second launch shows it.
//
// Run inside scripts/with-session.sh --kwin (ctest does), with GLYFO_E2E_PROGRAM,
// GLYFO_E2E_ARTIFACTS, GLYFO_APP_ID and GLYFO_E2E_FAKE_INPUT (the built fixture).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { APP_ID, ARTIFACTS, Glyfo, PROGRAM, sleep, stopAll, waitFor } from './lib/desktop.mjs';
import { clickAt, componentShortcuts, invokeShortcut, press, screenColours, screenshot, shortcutComponent, typeText } from './lib/kwin.mjs';
import { GRID, copyPartyWithTheKeyboard } from './lib/wayland.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// Far from the picker, inside the other window that fills the output.
const ELSEWHERE = { x: 300, y: 800 };
// Meta+Ctrl+Shift+E as Qt counts keys: Qt::META | Qt::CTRL | Qt::SHIFT | Qt::Key_E.
const QT_META_CTRL_SHIFT_E = 0x10000000 + 0x04000000 + 0x02000000 + 0x45;

const pickerDrawn = async () => (await screenColours(GRID)) > 200;

async function pickerShown(what) {
  await waitFor(pickerDrawn, { timeout: 15000, interval: 200, what });
}

async function pickerHidden(what) {
  await waitFor(async () => !(await pickerDrawn()), { timeout: 5000, interval: 200, what });
}

before(() => {
  assert.ok(fs.existsSync(PROGRAM), `the test program is missing: ${PROGRAM} (scripts/build-e2e.sh builds it)`);
  assert.ok(process.env.GLYFO_APP_CGROUP && process.env.WAYLAND_DISPLAY, 'run this suite in scripts/with-session.sh --kwin');
  fs.mkdirSync(ARTIFACTS, { recursive: true });
});

after(stopAll);

describe('Glyfo on KDE Plasma (KWin, kglobalaccel, xdg-desktop-portal-kde)', { timeout: 180000 }, () => {
  let other;
  let glyfo;
  let component;

  before(async () => {
    // Another program's window under the picker, as on a desktop in use.
    other = spawn('/usr/bin/python3', [path.join(here, 'fixtures', 'plain_window.py'), 'Another window'],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    await new Promise((resolve, reject) => {
      other.stdout.once('data', resolve);
      other.once('exit', (code) => reject(new Error(`the other window ended with ${code}`)));
    });
    glyfo = await Glyfo.start({
      program: PROGRAM,
      config: 'theme = "light"\n',
      launcher: [path.join(here, 'lib', 'app-scope.sh'), APP_ID],
    });
  });
  after(async () => {
    await glyfo?.stop();
    other?.kill('SIGTERM');
  });

  async function pressTheShortcut() {
    await invokeShortcut(component, 'show-picker');
  }

  const copyParty = () => copyPartyWithTheKeyboard({ type: typeText, press, hidden: pickerHidden });

  test('starts hidden and binds the shortcut through the desktop portal, which names the keys', async () => {
    await glyfo.started();
    component = await waitFor(() => shortcutComponent(APP_ID), { timeout: 20000, what: `a kglobalaccel component for ${APP_ID}` });
    const shortcuts = await componentShortcuts(component);
    assert.deepEqual(shortcuts, [['show-picker', 'Show the emoji picker', [QT_META_CTRL_SHIFT_E]]]);
    await sleep(1000);
    assert.doesNotMatch(glyfo.log(), /WARN  The shortcut/, 'the program took the binding for a refusal');
    assert.ok(!(await pickerDrawn()), 'the picker shows at start');
  });

  test('the shortcut shows the picker with the keyboard: a word and Enter copy', async () => {
    await pressTheShortcut();
    await pickerShown('the picker after the shortcut');
    await screenshot(path.join(ARTIFACTS, 'e2e-kwin-picker.png'));
    await copyParty();
  });

  test('Escape hides the picker', async () => {
    await pressTheShortcut();
    await pickerShown('the picker after the shortcut');
    await sleep(500);
    await press('Escape');
    await pickerHidden('Escape to hide the picker');
    assert.ok(glyfo.alive());
  });

  test('a click into another window hides the picker', async () => {
    await pressTheShortcut();
    await pickerShown('the picker after the shortcut');
    await sleep(500);
    await clickAt(ELSEWHERE.x, ELSEWHERE.y);
    await pickerHidden('a click into another window to hide the picker');
    assert.ok(glyfo.alive());
  });

  test('a second launch ends with 0 and shows the picker with the keyboard', async () => {
    assert.deepEqual(await glyfo.launchAgain(), { code: 0, signal: null });
    await pickerShown('the picker after the second launch');
    await copyParty();
    assert.ok(glyfo.alive());
  });
});
