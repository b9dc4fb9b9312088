// How fast the picker draws, in Chromium against the built pages (npm run build first).
//   node bench/render.mjs [runs]
// 1. navigation → the blank-query grid with every catalog cell in the document, and → the end of
//    the frame that draws it (style, layout and paint happen after the cells are in the document,
//    so work moved out of the first figure can still show in the second);
// 2. a keystroke → the last change of the grid for that query (the preview's search, no AI).
import { serve } from '../e2e/serve.mjs';
import { launch } from '../e2e/browser.mjs';
import { resolve } from 'node:path';

const RUNS = Number(process.argv[2] ?? 15);
const dist = process.env.GLYFO_WEB_DIST_DIR ?? resolve(import.meta.dirname, '../../dist');
const server = await serve(dist);
const browser = await launch();

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const worst = (xs) => Math.max(...xs);
const fmt = (xs) => `median ${median(xs).toFixed(1)} ms, worst ${worst(xs).toFixed(1)} ms (${xs.length} runs)`;

// Records, from navigation start, when the grid first holds `min` cells.
function watchGrid(min) {
  const seen = () => document.querySelectorAll('.picker-grid .cells [role="option"]').length;
  const observer = new MutationObserver(() => {
    if (window.__gridReady === undefined && seen() >= min) {
      window.__gridReady = performance.now();
      window.__cells = seen();
      // A task queued from the frame's callback runs once that frame's rendering is done.
      requestAnimationFrame(() => setTimeout(() => (window.__gridDrawn = performance.now()), 0));
      observer.disconnect();
    }
  });
  observer.observe(document, { childList: true, subtree: true });
}

const load = [];
const drawn = [];
let cells = 0;
for (let i = 0; i < RUNS + 2; i++) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 380, height: 480 });
  await page.addInitScript(watchGrid, 1900);
  await page.goto(`${server.url}/?ai=off&frequent=0`);
  await page.waitForFunction(() => window.__gridDrawn !== undefined, null, { timeout: 60_000 });
  const [ms, frame] = await page.evaluate(() => [window.__gridReady, window.__gridDrawn]);
  cells = await page.evaluate(() => window.__cells);
  if (i >= 2) {
    // the first loads warm the browser's caches
    load.push(ms);
    drawn.push(frame);
  }
  await page.close();
}

// A keystroke: time from the key event to the last grid mutation that follows it.
async function keystroke(page, key) {
  await page.evaluate(() => {
    window.__marks = { key: 0, last: 0 };
    const grid = document.querySelector('.picker-grid');
    window.__observer?.disconnect();
    window.__observer = new MutationObserver(() => (window.__marks.last = performance.now()));
    window.__observer.observe(grid, { childList: true, subtree: true, characterData: true, attributes: true });
    document.addEventListener('keydown', (e) => (window.__marks.key = e.timeStamp), { capture: true, once: true });
  });
  await page.keyboard.press(key);
  await page.waitForTimeout(150);
  return page.evaluate(() => window.__marks.last - window.__marks.key);
}

const fromBlank = [];
const inQuery = [];
const toBlank = [];
const page = await browser.context.newPage();
await page.setViewportSize({ width: 380, height: 480 });
await page.goto(`${server.url}/?ai=off`);
await page.getByRole('navigation', { name: 'Groups' }).waitFor();
for (let i = 0; i < RUNS + 1; i++) {
  const first = await keystroke(page, 's');
  const second = await keystroke(page, 'u');
  const third = await keystroke(page, 'n');
  if (i > 0) {
    fromBlank.push(first);
    inQuery.push(second, third);
  }
  const back = await keystroke(page, 'Escape');
  if (i > 0) toBlank.push(back);
}

// The floor on this machine: the same number of bare buttons made with plain DOM calls and laid out.
const floor = [];
const bare = await browser.context.newPage();
await bare.setViewportSize({ width: 380, height: 480 });
await bare.goto('about:blank');
for (let i = 0; i < RUNS; i++) {
  floor.push(
    await bare.evaluate((count) => {
      const start = performance.now();
      const root = document.createElement('div');
      document.body.append(root);
      for (let n = 0; n < count; n++) {
        const cell = document.createElement('button');
        cell.setAttribute('role', 'option');
        cell.setAttribute('aria-label', 'grinning face');
        cell.textContent = '😀';
        root.append(cell);
      }
      root.getBoundingClientRect();
      const ms = performance.now() - start;
      root.remove();
      return ms;
    }, cells),
  );
}

console.log(`grid of ${cells} cells, navigation → rendered: ${fmt(load)}  (goal ≤ 150 ms)`);
console.log(`navigation → the frame that draws the grid: ${fmt(drawn)}`);
console.log(`keystroke → matches, within a query: ${fmt(inQuery)}  (goal ≤ 16 ms)`);
console.log(`keystroke → matches, first letter over the full grid: ${fmt(fromBlank)}`);
console.log(`Escape → the whole group view back: ${fmt(toBlank)}`);
console.log(`for scale, ${cells} bare buttons made with DOM calls and laid out: ${fmt(floor)}`);

await browser.close();
await server.close();
