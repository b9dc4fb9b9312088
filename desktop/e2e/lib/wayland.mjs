// The headless sway compositor the Wayland suite runs on (scripts/with-session.sh --wayland):
// keys through wtype, the clipboard through wl-paste, windows through swaymsg, pixels
// through grim. Layer surfaces (the picker) are not in sway's window tree: their pixels are.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import assert from 'node:assert/strict';

import { sleep, waitFor } from './desktop.mjs';

const run = promisify(execFile);

// Where the picker shows as a layer surface on a 1920x1080 output, on any compositor: 380x480,
// centred, a quarter of the free height from the top; and its emoji grid.
export const PICKER = { x: 770, y: 150, width: 380, height: 480 };
export const GRID = { x: PICKER.x + 10, y: PICKER.y + 70, width: 360, height: 330 };

/** Every window sway manages, flattened out of its tree. */
export async function swayWindows() {
  const { stdout } = await run('swaymsg', ['-r', '-t', 'get_tree'], { timeout: 10000 });
  const out = [];
  const walk = (node) => {
    if (node.pid && (node.type === 'con' || node.type === 'floating_con')) out.push(node);
    for (const child of [...(node.nodes ?? []), ...(node.floating_nodes ?? [])]) walk(child);
  };
  walk(JSON.parse(stdout));
  return out;
}

/** The window of that exact title, or null. */
export async function swayWindow(title) {
  return (await swayWindows()).find((w) => w.name === title) ?? null;
}

export async function swaymsg(...args) {
  const { stdout } = await run('swaymsg', args, { timeout: 10000 });
  return stdout.trim();
}

/** Types text as the keyboard would. */
export async function wtype(text) {
  await run('wtype', ['-d', '40', text], { timeout: 15000 });
}

/** Presses named keys, modifiers held as in "logo+comma". */
export async function press(...combos) {
  for (const combo of combos) {
    const parts = combo.split('+');
    const key = parts.pop();
    const args = [];
    for (const m of parts) args.push('-M', m);
    args.push('-k', key);
    for (const m of parts.reverse()) args.push('-m', m);
    await run('wtype', args, { timeout: 15000 });
  }
}

export async function pasted() {
  try {
    const { stdout } = await run('wl-paste', ['--no-newline'], { timeout: 5000 });
    return stdout;
  } catch {
    return '';
  }
}

/**
 * Types "party" into the shown picker and copies it with Enter, which only a picker with the
 * keyboard can do, then waits for it to hide: the compositor's own `type` and `press`, and how
 * to tell the picker is `hidden`.
 */
export async function copyPartyWithTheKeyboard({ type, press: pressKey, hidden }) {
  await run('wl-copy', ['--clear'], { timeout: 5000 });
  await sleep(500); // the page's `shown` handler puts the caret into the field
  await type('party');
  await sleep(300);
  await pressKey('Return');
  const got = await waitFor(async () => ((await pasted()) === '🎉' ? '🎉' : null), { timeout: 5000, what: 'the copy' })
    .catch(() => pasted());
  assert.equal(got, '🎉', 'typing "party" and Enter did not copy 🎉: the picker has no keyboard');
  await hidden('the picker to hide after the copy');
}

/** Number of distinct colours in a region of the output: a drawn emoji grid has hundreds. */
export async function screenColours({ x, y, width, height }) {
  try {
    const { stdout } = await run('sh', ['-c',
      `grim -g '${x},${y} ${width}x${height}' - | convert png:- -format %k info:`], { timeout: 10000 });
    return Number(stdout.trim()) || 0;
  } catch {
    return 0;
  }
}

export async function screenshot(file) {
  await run('grim', [file], { timeout: 15000 });
  return file;
}
