// The built pages in Chromium: node e2e/run.mjs (after `npm run build`).
// Screenshots go to $GLYFO_ARTIFACTS, else build/artifacts at the top of the tree.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { serve } from './serve.mjs';
import { launch } from './browser.mjs';

const here = import.meta.dirname;
const dist = process.env.GLYFO_WEB_DIST_DIR ?? resolve(here, '../../dist');
const artifacts = process.env.GLYFO_ARTIFACTS ?? resolve(here, '../../../build/artifacts');
mkdirSync(artifacts, { recursive: true });
assert.ok(existsSync(join(dist, 'index.html')), `no build in ${dist}: run npm run build first`);

let server;
let browser;

before(async () => {
  server = await serve(dist);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

/** A page that records script errors and policy violations. */
async function open(path, { width = 380, height = 480, scheme = 'light', init } = {}) {
  const page = await browser.context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`);
  });
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      console.error(`policy refused ${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  if (init) await page.addInitScript(init);
  await page.setViewportSize({ width, height });
  await page.emulateMedia({ colorScheme: scheme, reducedMotion: 'reduce' });
  const requests = [];
  page.on('request', (request) => requests.push(new URL(request.url()).pathname));
  await page.goto(server.url + path);
  return { page, problems, requests };
}

const shot = (page, name) => page.screenshot({ path: join(artifacts, `${name}.png`) });
const selectedName = (page) => page.locator('[role="option"][data-selected]').getAttribute('aria-label');

describe('picker', () => {
  for (const scheme of ['light', 'dark']) {
    test(`finds "party", moves with the keys and copies with Enter (${scheme})`, async () => {
      const { page, problems } = await open('/?q=party', { scheme });
      // The suggestions come after the matches, 400 ms after the last change and 500 ms of asking.
      await page.locator('#suggested [role="option"]').first().waitFor();
      await page.getByRole('heading', { name: 'Matches' }).waitFor();
      assert.equal(await page.getByRole('combobox', { name: 'Find emoji' }).inputValue(), 'party');
      assert.equal(await selectedName(page), 'rocket');
      await shot(page, `picker-party-${scheme}`);

      await page.keyboard.press('ArrowRight');
      assert.equal(await selectedName(page), 'party popper');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowUp');
      assert.equal(await selectedName(page), 'party popper');
      await page.keyboard.press('Enter');
      // The footer flashes the copy; the status region keeps saying it for screen readers.
      const footer = page.locator('.picker-detail');
      await footer.getByText('Copied 🎉').waitFor();
      await footer.getByText('Copied 🎉').waitFor({ state: 'detached' });
      await page.getByRole('status').getByText('Copied 🎉').waitFor();
      // A click copies too, and typing goes on in the field afterwards.
      await page.getByRole('option', { name: 'rocket' }).click();
      await footer.getByText('Copied 🚀').waitFor();
      await page.keyboard.type(' hat');
      assert.equal(await page.getByRole('combobox', { name: 'Find emoji' }).inputValue(), 'party hat');

      const background = await page.locator('.picker').evaluate((el) => getComputedStyle(el).backgroundColor);
      assert.equal(background, scheme === 'dark' ? 'rgb(24, 24, 27)' : 'rgb(255, 255, 255)');
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('a forced theme in the address wins over the system', async () => {
    const { page } = await open('/?theme=dark', { scheme: 'light' });
    await page.getByRole('listbox', { name: 'Emoji' }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    await page.close();
  });

  test('shows the whole catalog under group tabs, and a tab scrolls to its group', async () => {
    const { page, problems } = await open('/?ai=off&frequent=0');
    await page.getByRole('navigation', { name: 'Groups' }).waitFor();
    const cells = await page.locator('.cells [role="option"]').count();
    assert.ok(cells > 1800, `only ${cells} cells`);
    await page.getByText('Add an API key for suggestions').waitFor();
    await shot(page, 'picker-groups-light');
    const offset = (id) =>
      page.evaluate((id) => {
        const grid = document.querySelector('.picker-grid').getBoundingClientRect();
        return document.getElementById(id).getBoundingClientRect().top - grid.top;
      }, id);
    for (const [tab, id] of [['Food & Drink', 'group-4'], ['Flags', 'group-9'], ['Smileys & Emotion', 'group-0']]) {
      await page.getByRole('button', { name: tab }).click();
      await page.waitForTimeout(100);
      if (id === 'group-4') await shot(page, 'picker-food-light');
      const top = await offset(id);
      assert.ok(Math.abs(top) <= 1, `${tab} starts ${top}px below the grid top`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a tab takes the selection along: Down then Enter copies an emoji of the group on screen', async () => {
    const { page } = await open('/?ai=off');
    await page.getByRole('navigation', { name: 'Groups' }).waitFor();
    await page.getByRole('button', { name: 'Flags' }).click();
    await page.keyboard.press('ArrowDown');
    const chosen = await page.evaluate(() => {
      const grid = document.querySelector('.picker-grid').getBoundingClientRect();
      const cell = document.querySelector('[data-selected]');
      const box = cell.getBoundingClientRect();
      return { group: cell.closest('section').id, text: cell.textContent, inView: box.top >= grid.top && box.bottom <= grid.bottom };
    });
    assert.deepEqual({ group: chosen.group, inView: chosen.inView }, { group: 'group-9', inView: true }, JSON.stringify(chosen));
    await page.keyboard.press('Enter');
    await page.locator('.picker-detail').getByText(`Copied ${chosen.text}`).waitFor();
    await page.close();
  });

  // The engine keeps a decoded emoji for each quarter pixel it is drawn at: cells a whole
  // number of pixels wide put every glyph at the same fraction of a pixel, so an emoji is
  // decoded once, whatever column an answer moves it to.
  for (const width of [380, 397]) {
    test(`puts every cell at the same fraction of a pixel, in the group view and in an answer (${width} px)`, async () => {
      const boxes = (page, selector) =>
        page.evaluate((selector) =>
          [...document.querySelectorAll(selector)].slice(0, 24).map((cell) => {
            const box = cell.getBoundingClientRect();
            return { left: box.left, width: box.width };
          }), selector);
      for (const [path, selector] of [['/?ai=off', '.picker-view .cell'], ['/?ai=off&q=pa', '.is-result .cell']]) {
        const { page } = await open(path, { width });
        await page.locator(selector).first().waitFor();
        const found = await boxes(page, selector);
        await page.close();
        assert.equal(found.length, 24, selector);
        const widths = new Set(found.map((box) => box.width));
        assert.equal(widths.size, 1, `${selector}: widths ${[...widths]}`);
        assert.ok(Number.isInteger(found[0].width), `${selector}: ${found[0].width} px wide`);
        const fractions = new Set(found.map((box) => box.left % 1));
        assert.equal(fractions.size, 1, `${selector}: lefts ${found.map((box) => box.left)}`);
      }
    });
  }

  test('keeps the selected cell clear of the sticky title and the bottom edge', async () => {
    const { page } = await open('/?ai=off');
    await page.getByRole('navigation', { name: 'Groups' }).waitFor();
    for (let i = 0; i < 12; i++) await page.keyboard.press('ArrowDown');
    // The selected cell's distance from the grid's top and bottom edges, in the page.
    const measure = () => {
      const grid = document.querySelector('.picker-grid').getBoundingClientRect();
      const cell = document.querySelector('[data-selected]').getBoundingClientRect();
      return { top: cell.top - grid.top, bottom: grid.bottom - cell.bottom };
    };
    const gap = () => page.evaluate(measure);
    // The grid scrolls the selection into view in the frame after the key: wait for that frame.
    const clear = (edge, least) =>
      page.waitForFunction(`(${measure})().${edge} >= ${least}`, undefined, { timeout: 2000 }).then(
        () => true,
        () => false,
      );
    assert.ok(await clear('bottom', 7.5), JSON.stringify(await gap()));
    for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowUp');
    assert.ok(await clear('top', 29.5), JSON.stringify(await gap()));
    await page.close();
  });

  test('inside the program it loads the bridge modules and never the preview', async () => {
    const { page, requests, problems } = await open('/', {
      init: () => {
        const model = {
          version: '0.1.0',
          settings: { provider: null, anthropicModel: 'claude-haiku-5-5', vekModel: 'vek-latest', shortcut: 'Control+Shift+Super+E', theme: 'dark', skinTone: 0, enterCopies: 'emoji', closeAfterCopy: true },
          shortcutKeys: ['Ctrl', 'Shift', 'Super', 'E'], shortcutProblem: null, shortcutCommand: 'glyfo', configProblem: null,
          providers: [], inputs: [], frequent: [], update: { state: 'idle', version: null, notes: null, problem: null },
        };
        const answers = {
          get_model: model,
          catalog: { groups: [{ id: 0, name: 'Smileys & Emotion' }], emoji: [{ c: '😀', n: 'grinning face', g: 0, s: ['grinning'], k: [] }] },
          'plugin:event|listen': 1,
        };
        window.calls = [];
        Object.defineProperty(window, '__GLYFO_INTERNALS__', {
          value: Object.freeze({
            invoke: (cmd, args) => (window.calls.push([cmd, args]), Promise.resolve(answers[cmd] ?? null)),
            registerCallback: () => 1,
            unregisterCallback: () => {},
          }),
        });
      },
    });
    await page.getByRole('option', { name: 'grinning face' }).waitFor();
    assert.ok(!requests.some((p) => p.includes('/mock-')), requests.join(' '));
    assert.ok(requests.some((p) => p.includes('/core-')) && requests.some((p) => p.includes('/event-')));
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('is-preview')), false);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    const calls = await page.evaluate(() => window.calls.map(([cmd]) => cmd));
    assert.ok(calls.includes('get_model') && calls.includes('catalog') && calls.includes('plugin:event|listen'), calls.join());
    assert.deepEqual(problems, []);
    await page.close();
  });
  test('the preview goes to the settings page and back, keeping its scene', async () => {
    const { page, problems } = await open('/?update=available&theme=dark');
    await page.getByRole('button', { name: 'Version 0.2.0 is out' }).click();
    await page.waitForURL('**/settings.html?update=available&theme=dark#about');
    await page.getByText('Install and relaunch').waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    await page.getByRole('button', { name: /Done/ }).click();
    await page.waitForURL((url) => url.pathname === '/' && url.search === '?update=available&theme=dark');
    await page.getByRole('combobox', { name: 'Find emoji' }).waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('stages the preview scenes', async () => {
    const scenes = [
      ['picker-combos-light', '/?q=big%20launch%20party', '[aria-label$="party popper"].combo', 'light'],
      ['picker-tones-dark', '/?tones&tone=3&theme=dark', '[role="radiogroup"]', 'dark'],
      ['picker-asking-light', '/?q=ship%20it&ai=loading', '[aria-label="Asking for suggestions"]', 'light'],
      ['picker-failed-dark', '/?q=qwxz&ai=badKey', '.picker-problem', 'dark'],
      ['picker-empty-light', '/?q=qwxz&ai=off', '.picker-empty', 'light'],
      ['picker-copied-light', '/?copied&update=available', '.has-news', 'light'],
    ];
    for (const [name, path, selector, scheme] of scenes) {
      const { page, problems } = await open(path, { scheme });
      await page.locator(selector).first().waitFor();
      await page.waitForTimeout(50);
      await shot(page, name);
      assert.deepEqual(problems, [], name);
      await page.close();
    }
  });
});

describe('settings page', () => {
  const sections = [
    ['ai', 'AI'],
    ['shortcut', 'Shortcut'],
    ['picker', 'Picker'],
    ['input', 'Input'],
    ['appearance', 'Appearance'],
    ['about', null],
  ];
  for (const scheme of ['light', 'dark']) {
    test(`shows every section (${scheme})`, async () => {
      const { page, problems } = await open('/settings.html?update=available#ai', { width: 760, height: 540, scheme });
      for (const [id, title] of sections) {
        await page.evaluate((hash) => (location.hash = hash), id);
        await page.reload();
        if (title) await page.getByRole('heading', { name: title, level: 2 }).waitFor();
        else await page.getByText('Version 0.1.0').waitFor();
        await page.waitForTimeout(100);
        await shot(page, `settings-${id}-${scheme}`);
      }
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
});

describe('emoji font', () => {
  // Every glyph the picker can show: each catalog emoji and its skin-tone variants.
  const catalog = JSON.parse(readFileSync(resolve(here, '../../../core/data/emoji.json'), 'utf8'));
  const glyphs = catalog.flatMap((e) => [e.c, ...(e.t ?? [])]);

  test('draws every catalog emoji as one colour glyph', async () => {
    const { page, problems, requests } = await open('/');
    await page.getByRole('listbox', { name: 'Emoji' }).waitFor();
    const report = await page.evaluate(async (list) => {
      const family = getComputedStyle(document.documentElement).getPropertyValue('--emoji').trim();
      const font = `48px ${family}`;
      // Loads the faces whose ranges the list touches; one that fails to load is an error.
      await document.fonts.load(font, list.join(''));
      const canvas = document.createElement('canvas');
      canvas.width = 160;
      canvas.height = 80;
      const ctx = canvas.getContext('2d', { willReadFrequently: true });
      ctx.font = font;
      ctx.textBaseline = 'middle';
      // A colour glyph keeps its own colours; a letter, a missing-glyph box or a monochrome
      // fallback is painted in the fill colour.
      ctx.fillStyle = 'rgb(0, 255, 0)';
      // Every colour glyph is 1 em wide; a sequence no font knows falls apart into several
      // glyphs, and a flag the font lacks into two letters.
      const one = ctx.measureText('😀').width;
      const draw = (glyph) => {
        ctx.clearRect(0, 0, canvas.width, canvas.height);
        ctx.fillText(glyph, 4, 40);
        return ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      };
      // A pair of regional indicators no font knows as a flag may still draw as one glyph:
      // the emoji font's flag with a question mark.
      const unknownFlag = draw('\u{1F1FF}\u{1F1FF}');
      const isFlag = (glyph) => /^\p{Regional_Indicator}{2}$/u.test(glyph);
      const bad = [];
      for (const glyph of list) {
        const data = draw(glyph);
        const width = ctx.measureText(glyph).width;
        let coloured = 0;
        for (let i = 0; i < data.length; i += 4) {
          const fill = data[i] < 80 && data[i + 1] > 180 && data[i + 2] < 80;
          if (data[i + 3] > 200 && !fill) coloured++;
        }
        const unknown = isFlag(glyph) && data.every((value, i) => value === unknownFlag[i]);
        if (coloured < 40 || unknown || Math.abs(width - one) > one * 0.05) {
          bad.push({ glyph, width: Math.round(width), coloured, unknown });
        }
      }
      const faces = [...document.fonts].map((f) => `${f.family} ${f.status}`);
      return { one, bad, faces };
    }, glyphs);
    assert.deepEqual(report.bad, [], `${report.bad.length} of ${glyphs.length} emoji do not draw as one colour glyph ${Math.round(report.one)} px wide`);
    assert.deepEqual(report.faces, ['Glyfo Emoji loaded']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('leaves the supplementary font unloaded while none of its emoji is drawn', async () => {
    const { page, problems, requests } = await open('/settings.html#ai', { width: 760, height: 540 });
    await page.getByRole('heading', { name: 'AI', level: 2 }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    assert.deepEqual(requests.filter((path) => path.endsWith('.woff2')), []);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
