// End-to-end checks of the real program on GNOME's compositor, mutter, headless: no global
// shortcut before GNOME 48, so the settings open once and the desktop's own keyboard shortcut
// (a second launch) shows the picker, an ordinary window here; typing and Enter copy, Escape
// and another window taking the focus hide it.
//
// Run inside scripts/with-session.sh --mutter (ctest does), with GLYFO_E2E_PROGRAM as for the
// other suites.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { Glyfo, clipboard, sleep, stopAll, waitFor } from './lib/desktop.mjs';
import { MutterSession } from './lib/mutter.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..');
const PROGRAM = process.env.GLYFO_E2E_PROGRAM ?? path.join(repo, 'build', 'e2e-program', 'desktop', 'glyfo');

const APP = 'glyfo'; // the program's name on the accessibility bus
const PICKER = 'Glyfo';
const SETTINGS = 'Glyfo Settings';
const UNBOUND = /WARN  The shortcut Control\+Shift\+Super\+E could not be registered: /g;

let mutter;

async function window(name) {
  return (await mutter.windows(APP)).find((w) => w.name === name && w.showing) ?? null;
}

async function pickerWithTheKeyboard(what) {
  await waitFor(async () => (await window(PICKER))?.active, { timeout: 15000, interval: 150, what });
}

async function pickerHidden(what) {
  await waitFor(async () => !(await window(PICKER)), { timeout: 10000, interval: 150, what });
}

// A plain GTK window of another program, which takes the focus when it maps.
function anotherWindow() {
  const script = "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk; "
    + "w = Gtk.Window(title='Another program'); w.connect('destroy', Gtk.main_quit); w.show_all(); Gtk.main()";
  return spawn('/usr/bin/python3', ['-c', script], { stdio: 'ignore' });
}

before(async () => {
  assert.ok(fs.existsSync(PROGRAM), `the test program is missing: ${PROGRAM} (scripts/build-e2e.sh builds it)`);
  assert.ok(process.env.WAYLAND_DISPLAY && process.env.DISPLAY, 'run this suite in scripts/with-session.sh --mutter');
  mutter = await MutterSession.start();
});

after(async () => {
  await stopAll();
  mutter?.stop();
});

describe('Glyfo on GNOME (mutter)', { timeout: 150000 }, () => {
  let glyfo;
  after(() => glyfo?.stop());

  test('starts hidden; without global shortcuts the settings open at the shortcut at the first start only', async () => {
    glyfo = await Glyfo.start({ program: PROGRAM, config: 'theme = "light"\n' });
    await glyfo.started();
    await glyfo.waitForLog(UNBOUND);
    await waitFor(() => window(SETTINGS), { timeout: 10000, what: 'the settings window' });
    assert.equal(await window(PICKER), null, 'the picker shows at start');

    await glyfo.stop();
    glyfo = await Glyfo.start({ program: PROGRAM, home: glyfo.home });
    await glyfo.started();
    await waitFor(() => glyfo.log().match(UNBOUND)?.length === 2,
      { timeout: 10000, what: `the second start's warning\n--- log ---\n${glyfo.log()}` });
    await sleep(2000);
    assert.equal(await window(SETTINGS), null, 'the settings opened again at the second start');
    assert.equal(await window(PICKER), null, 'the picker shows at start');
  });

  test('a second launch shows the picker with the keyboard: "party" and Enter copy 🎉, and it hides', async () => {
    assert.deepEqual(await glyfo.launchAgain(), { code: 0, signal: null });
    await pickerWithTheKeyboard('the picker, focused, after the second launch');
    await sleep(1000); // the first showing lays out the catalog; the caret goes into the field
    await mutter.type('party');
    await sleep(300);
    await mutter.press('Return');
    const got = await waitFor(async () => ((await clipboard()) === '🎉' ? '🎉' : null), { timeout: 5000, what: 'the copy' })
      .catch(() => clipboard());
    assert.equal(got, '🎉', 'typing "party" and Enter did not copy 🎉');
    await pickerHidden('the picker to hide after the copy');
    await sleep(1000);
    assert.equal(await clipboard(), '🎉', 'the copied emoji left the clipboard when the picker hid');
  });

  test('Escape hides the picker', async () => {
    await glyfo.launchAgain();
    await pickerWithTheKeyboard('the picker, focused');
    await sleep(500);
    await mutter.press('Escape');
    await pickerHidden('Escape to hide the picker');
    assert.ok(glyfo.alive());
  });

  test('another window taking the focus hides the picker', async () => {
    await glyfo.launchAgain();
    await pickerWithTheKeyboard('the picker, focused');
    await sleep(500);
    const other = anotherWindow();
    try {
      await pickerHidden('the picker to hide when another window takes the focus');
    } finally {
      other.kill('SIGTERM');
    }
    assert.ok(glyfo.alive());
    // Shown again afterwards, as the desktop's shortcut would.
    await glyfo.launchAgain();
    await pickerWithTheKeyboard('the picker, focused, once more');
  });
});
