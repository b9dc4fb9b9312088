// The plain page the key benchmarks compare the picker with.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';

import { sleep, stop, visible, waitFor, xdotool } from '../lib/session.mjs';

const plainWindow = () => waitFor(() => visible('^Plain page$'), 10000, 'the plain window');

/**
 * Starts the plain page program (`program`, glyfo_plain_page) on `page` and waits until the
 * page is ready and its window on screen: its process, the ms from the start to its `ready`,
 * and the window's id. The process is ended again if it does not get there. `env` adds to its
 * environment.
 */
export async function startPlain(program, page, env = {}) {
  const started = Date.now() * 1000;
  const child = spawn(program, [page], { stdio: ['ignore', 'pipe', 'ignore'], env: { ...process.env, ...env } });
  const lines = readline.createInterface({ input: child.stdout });
  try {
    const readyLine = await Promise.race([
      new Promise((resolve) => lines.on('line', (line) => line.endsWith(' ready') && resolve(line))),
      sleep(30000).then(() => { throw new Error('the plain page did not get ready'); }),
    ]);
    const id = await plainWindow();
    return { child, ready: (Number(readyLine.split(' ')[0]) - started) / 1000, id };
  } catch (error) {
    await stop(child);
    throw error;
  }
}

/**
 * Shows the plain page's window again after its page put it away (the program's "show" is
 * SIGUSR1) and makes it ready for keys; its id.
 */
export async function showPlain(child) {
  process.kill(child.pid, 'SIGUSR1');
  const id = await plainWindow();
  // The session has no window manager to give a window shown again the focus, and the first
  // key after it is lost (a Shift alone changes nothing on the page).
  await xdotool('windowfocus', '--sync', String(id));
  await xdotool('key', 'Shift_L');
  await sleep(1500);
  return id;
}

// One page of the same 1,906 emoji as buttons; `input` shows the first 96 whose names or
// keywords hold the query, all of them for an empty query. Escape clears the field, or puts
// the window away when it is empty, as in the picker.
export function writePage(file, root) {
  const catalog = JSON.parse(fs.readFileSync(path.join(root, 'core', 'data', 'emoji.json'), 'utf8'));
  const escape = (text) => text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
  const buttons = catalog.map((e) => `<button data-k="${escape([e.n, ...(e.k ?? [])].join(' ').toLowerCase())}">${e.c}</button>`).join('');
  fs.writeFileSync(file, `<!doctype html><html><head><meta charset="utf-8"><style>
body { margin: 0; font: 14px sans-serif; background: #fff; }
input { display: block; box-sizing: border-box; width: 360px; margin: 10px; font-size: 15px; padding: 8px; }
#grid { height: 400px; overflow-y: auto; display: grid; grid-template-columns: repeat(8, 1fr); padding: 0 10px; }
button { font-family: "Noto Color Emoji", sans-serif; font-size: 24px; border: 0; background: none; height: 40px; }
</style></head><body><input id="q" autofocus><div id="grid">${buttons}</div><script>
const q = document.getElementById('q');
const cells = [...document.querySelectorAll('#grid button')];
q.addEventListener('input', () => {
  const t = q.value.trim().toLowerCase();
  let shown = 0;
  for (const b of cells) {
    const hit = !t || (shown < 96 && b.dataset.k.includes(t));
    if (hit && t) shown++;
    b.hidden = !hit;
  }
});
q.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape') return;
  if (q.value) {
    q.value = '';
    q.dispatchEvent(new Event('input'));
  } else {
    window.webkit.messageHandlers.bench.postMessage('hide');
  }
});
q.focus();
window.webkit.messageHandlers.bench.postMessage('ready');
</script></body></html>`);
}
