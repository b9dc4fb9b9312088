// KDE Plasma's compositor as the KWin suite runs it (scripts/with-session.sh --kwin): keys and
// pointer through KWin's fake input (fixtures/fake_input.c, built by CMake), pixels through
// its ScreenShot2 interface (kwin_screen.py), global shortcuts through kglobalaccel, which
// KWin serves on the session bus.
import { execFile } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const FAKE_INPUT = process.env.GLYFO_E2E_FAKE_INPUT;
const SCREEN = path.join(here, 'kwin_screen.py');

// evdev key codes (linux/input-event-codes.h) of the keys the suite types.
const LETTERS = 'qwertyuiop'.split('').map((c, i) => [c, 16 + i])
  .concat('asdfghjkl'.split('').map((c, i) => [c, 30 + i]))
  .concat('zxcvbnm'.split('').map((c, i) => [c, 44 + i]));
const CODES = new Map([...LETTERS, ['Escape', 1], ['Return', 28], ['space', 57]]);
export const BTN_LEFT = 272;

function code(key) {
  const found = CODES.get(key);
  if (found === undefined) throw new Error(`no key code for ${key}`);
  return String(found);
}

export async function fakeInput(...steps) {
  if (!FAKE_INPUT) throw new Error('GLYFO_E2E_FAKE_INPUT names no fake_input fixture');
  await run(FAKE_INPUT, steps.map(String), { timeout: 20000 });
}

/** Types lower-case letters as the keyboard would, in one run (one device). */
export async function typeText(text) {
  await fakeInput(...[...text].flatMap((c) => ['key', code(c)]));
}

/** Presses named keys (Return, Escape, letters) one after the other. */
export async function press(...keys) {
  await fakeInput(...keys.flatMap((k) => ['key', code(k)]));
}

export async function clickAt(x, y) {
  await fakeInput('move', x, y, 'wait', 100, 'click', BTN_LEFT);
}

/** Number of distinct colours in an area of the output: a drawn emoji grid has hundreds. */
export async function screenColours({ x, y, width, height }) {
  try {
    const { stdout } = await run('/usr/bin/python3', [SCREEN, 'colours', x, y, width, height].map(String), { timeout: 15000 });
    return Number(stdout.trim()) || 0;
  } catch {
    return 0;
  }
}

export async function screenshot(file) {
  await run('/usr/bin/python3', [SCREEN, 'save', file], { timeout: 15000 });
  return file;
}

async function gdbus(...args) {
  const { stdout } = await run('gdbus', ['call', '--session', '--dest', 'org.kde.kglobalaccel', ...args], { timeout: 10000 });
  return stdout.trim();
}

/**
 * The kglobalaccel component the desktop portal made for a program's shortcut session
 * (unique name: the application id, then the session's token), or null.
 */
export async function shortcutComponent(appId) {
  const list = await gdbus('--object-path', '/kglobalaccel', '--method', 'org.kde.KGlobalAccel.allComponents');
  for (const component of list.match(/\/component\/[A-Za-z0-9_]+/g) ?? []) {
    const name = await gdbus('--object-path', component, '--method', 'org.freedesktop.DBus.Properties.Get',
      'org.kde.kglobalaccel.Component', 'uniqueName');
    if (name.includes(`'${appId}`)) return component;
  }
  return null;
}

/** The component's shortcuts as [name, friendly name, keys (Qt key codes)] rows. */
export async function componentShortcuts(component) {
  const out = await gdbus('--object-path', component, '--method', 'org.kde.kglobalaccel.Component.allShortcutInfos');
  // (ssssssaiai): name, friendly name, component, its friendly name, context, its friendly
  // name, the keys, the default keys.
  return [...out.matchAll(/\('([^']*)', '([^']*)', '[^']*', '[^']*', '[^']*', '[^']*', \[([^\]]*)\]/g)]
    .map((m) => [m[1], m[2], m[3].split(',').map((k) => k.trim()).filter(Boolean).map(Number)]);
}

/** What pressing the shortcut's keys does: kglobalaccel tells the portal it was pressed. */
export async function invokeShortcut(component, name) {
  await gdbus('--object-path', component, '--method', 'org.kde.kglobalaccel.Component.invokeShortcut', name);
}
