#!/usr/bin/env node
// Builds emoji.json (the catalog compiled into the core library and imported by the pages)
// and LICENSES.md from published Unicode, CLDR, emojibase and gemoji data.
//
//   node core/data/generate.mjs
//
// The data packages are installed into a throwaway folder with npm; nothing is left behind.
// Run it again only to move to newer data: the output is committed.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

// Exact versions: the catalog must not change unless someone means it to.
const PACKAGES = {
  emojibase: 'emojibase-data@16.0.3',
  // Emoji 17.0 gave tones to a few 16.0 emoji (bunny ears, wrestling); its skins are used
  // only to learn which records take tones and to check the tone sequences built here.
  emojibaseNext: 'emojibase-next@npm:emojibase-data@17.0.0',
  cldr: 'cldr-annotations-full@46.1.0',
  cldrDerived: 'cldr-annotations-derived-full@46.1.0',
  gemoji: 'gemoji@8.1.0',
};

const COMPONENT_GROUP = 2;
const TONES = [0x1f3fb, 0x1f3fc, 0x1f3fd, 0x1f3fe, 0x1f3ff];
const VS16 = 0xfe0f;

function fail(message) {
  console.error(`generate: ${message}`);
  process.exit(1);
}

const fromHex = (hex) => String.fromCodePoint(...hex.split('-').map((h) => parseInt(h, 16)));
const stripVs = (text) => text.replaceAll('\uFE0F', '');
const byCodePoint = (a, b) => Buffer.compare(Buffer.from(a, 'utf8'), Buffer.from(b, 'utf8'));
const uniqueSorted = (list) => [...new Set(list)].sort(byCodePoint);

const work = mkdtempSync(join(tmpdir(), 'glyfo-emoji-'));
try {
  execFileSync('npm', ['install', '--prefix', work, '--no-audit', '--no-fund', '--no-save',
    '--loglevel=error', ...Object.values(PACKAGES)], { stdio: 'inherit' });
  const modules = join(work, 'node_modules');
  const json = (path) => JSON.parse(readFileSync(join(modules, path), 'utf8'));
  const text = (path) => readFileSync(join(modules, path), 'utf8');

  const data = json('emojibase-data/en/data.json');
  const hexcodes = json('emojibase-data/meta/hexcodes.json');
  const cldrShortcodes = json('emojibase-data/en/shortcodes/cldr.json');
  const next = new Map(json('emojibase-next/en/data.json').map((e) => [e.hexcode, e]));
  const annotations = (lang) => ({
    ...json(`cldr-annotations-full/annotations/${lang}/annotations.json`).annotations.annotations,
    ...json(`cldr-annotations-derived-full/annotationsDerived/${lang}/annotations.json`)
      .annotationsDerived.annotations,
  });
  const en = annotations('en');
  const de = annotations('de');
  const { gemoji } = await import(pathToFileURL(join(modules, 'gemoji/index.js')).href);
  const github = new Map(gemoji.map((g) => [stripVs(g.emoji), g.names]));

  const records = [];
  for (const entry of data) {
    // Regional indicators have no group: they are letters for flags, not emoji of their own.
    if (entry.group === undefined || entry.group === COMPONENT_GROUP) continue;

    // emojibase leaves U+FE0F off single code points; its qualification table says which
    // bare characters are unqualified and so need the selector to be the fully qualified form.
    let c = fromHex(entry.hexcode);
    const forms = hexcodes[entry.hexcode];
    if (forms && forms[entry.hexcode] === 2 && forms[`${entry.hexcode}-FE0F`] === 0) c += '\uFE0F';

    const key = stripVs(c);
    const name = en[key]?.tts?.[0];
    if (!name) fail(`no English name for ${entry.hexcode} (${entry.label})`);

    let s = github.get(key);
    if (!s) {
      const own = cldrShortcodes[entry.hexcode];
      s = own === undefined ? [] : [].concat(own).slice(0, 1);
    }

    const k = uniqueSorted(entry.tags ?? []);
    const german = de[key];
    if (german?.tts?.[0]) {
      const deName = german.tts[0];
      k.push(deName);
      const lower = deName.toLowerCase();
      k.push(...uniqueSorted((german.default ?? []).filter((w) => w.toLowerCase() !== lower)));
    }

    records.push({ c, n: name, g: entry.group, s: [...s], k, t: tones(entry, c) });
  }

  // Tone variants: the modifier follows the first scalar value, taking the place of a U+FE0F
  // right after it; in sequences of two people the second person takes the same tone.
  function tones(entry, c) {
    const published = next.get(entry.hexcode)?.skins;
    if (!published) return [];
    const same = published.filter((skin) => typeof skin.tone === 'number');
    const twoPeople = same.some((skin) => skin.hexcode.split('-').filter(
      (h) => parseInt(h, 16) === TONES[0]).length === 2);
    const scalars = [...c].map((ch) => ch.codePointAt(0));
    const variants = TONES.map((tone) => {
      const out = [scalars[0], tone];
      let rest = scalars.slice(1);
      if (rest[0] === VS16) rest = rest.slice(1);
      out.push(...rest);
      if (twoPeople) out.push(tone);
      return String.fromCodePoint(...out);
    });
    const expected = TONES.map((_, i) => same.find((skin) => skin.tone === i + 1));
    variants.forEach((variant, i) => {
      if (!expected[i] || stripVs(fromHex(expected[i].hexcode)) !== stripVs(variant)) {
        fail(`tone ${i + 1} of ${entry.hexcode}: built ${variant}, published ${expected[i]?.hexcode}`);
      }
    });
    return variants;
  }

  checkUnique(records.flatMap((r) => r.s), 'shortcode');
  checkUnique(records.map((r) => r.c), 'emoji');

  // Compact, keys in record order, "t" only where there are variants, no escapes beyond
  // JSON's required ones: every character stands as itself.
  const lines = records.map(({ t, ...rest }) => JSON.stringify(t.length ? { ...rest, t } : rest));
  writeFileSync(join(here, 'emoji.json'), `[${lines.join(',')}]\n`);

  writeFileSync(join(here, 'LICENSES.md'), licenses(text));
  console.log(`emoji.json: ${records.length} records`);
} finally {
  rmSync(work, { recursive: true, force: true });
}

function checkUnique(list, what) {
  const seen = new Set();
  for (const item of list) {
    if (seen.has(item)) fail(`${what} ${item} occurs twice`);
    seen.add(item);
  }
}

function licenses(text) {
  const block = (body) => body.trim().split('\n').map((line) => `    ${line}`.trimEnd()).join('\n');
  return `# Emoji data licences

\`emoji.json\` is generated by \`generate.mjs\` from the data sets below. Their licences travel
with the data.

| Source | Version | What it gives | Licence |
|---|---|---|---|
| Unicode CLDR annotations (\`cldr-annotations-full\`, \`cldr-annotations-derived-full\`) | 46.1.0 | English short names, German names and keywords | Unicode License v3 |
| emojibase-data | 16.0.3, 17.0.0 | emoji sequences and order, groups, English tags, CLDR-style shortcodes of the newest emoji, skin-tone support | MIT |
| gemoji (GitHub's emoji shortcodes) | 8.1.0 | shortcodes | MIT |

The emoji sequences themselves and their order come from the Unicode emoji data files, through
emojibase; they are covered by the same Unicode License v3.

## Unicode License v3 (CLDR, Unicode emoji data)

${block(text('cldr-annotations-full/LICENSE'))}

## emojibase-data (MIT)

${block(text('emojibase-data/LICENSE'))}

## gemoji (MIT)

${block(text('gemoji/license'))}
`;
}
