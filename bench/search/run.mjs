// The search core next to emoji-mart's SearchIndex over the same catalog, in one run,
// interleaved, several rounds; prints medians and ratios. Not a test.
//
//   (cd bench/search && npm ci) && cmake --build build --target glyfo_search_timing
//   node bench/search/run.mjs [rounds]
// emoji-mart gets our catalog in its own data shape (name, keywords in both languages, the
// emoji as its one skin) and searches it in Node with the same limit of 96.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import emojiMart from 'emoji-mart';

const { init, SearchIndex } = emojiMart;
const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const ROUNDS = Number(process.argv[2] ?? 7);
const TIMING = path.join(root, 'build', 'bench', 'glyfo_search_timing');

const QUERIES = [
  ['one word', 'heart'],
  ['German word', 'Katze'],
  ['two words', 'red heart'],
  ['12-word sentence', 'I am so happy that we finally won the big game tonight'],
  ['miss', 'zzqxqzz'],
];

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

function martData() {
  const catalog = JSON.parse(fs.readFileSync(path.join(root, 'core', 'data', 'emoji.json'), 'utf8'));
  const emojis = {};
  const used = new Set();
  const categories = new Map();
  for (const e of catalog) {
    let id = e.n.toLowerCase().replace(/[^a-z0-9]+/g, '_').replace(/^_|_$/g, '') || 'emoji';
    while (used.has(id)) id += '_';
    used.add(id);
    emojis[id] = { id, name: e.n, keywords: e.k ?? [], skins: [{ native: e.c }], version: 1 };
    if (!categories.has(e.g)) categories.set(e.g, []);
    categories.get(e.g).push(id);
  }
  return {
    categories: [...categories].map(([g, ids]) => ({ id: `group_${g}`, emojis: ids })),
    emojis,
    aliases: {},
    sheet: { cols: 1, rows: 1 },
  };
}

// Microseconds per call: batches of at least 2 ms, the median batch.
async function martMicros(query) {
  let perBatch = 1;
  for (;;) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < perBatch; i++) await SearchIndex.search(query, { maxResults: 96 });
    if (Number(process.hrtime.bigint() - start) > 2e6 || perBatch > 1 << 16) break;
    perBatch *= 2;
  }
  const batches = [];
  for (let b = 0; b < 5; b++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < perBatch; i++) await SearchIndex.search(query, { maxResults: 96 });
    batches.push(Number(process.hrtime.bigint() - start) / 1e3 / perBatch);
  }
  return median(batches);
}

function oursMicros(queries) {
  const out = execFileSync(TIMING, ['5', ...queries], { encoding: 'utf8' });
  return out.trim().split('\n').map(Number);
}

if (!fs.existsSync(TIMING)) throw new Error(`${TIMING} is missing: cmake --build build --target glyfo_search_timing`);
await init({ data: martData(), noCountryFlags: false });
for (const [, query] of QUERIES) await SearchIndex.search(query, { maxResults: 96 }); // warm

const mart = QUERIES.map(() => []);
const ours = QUERIES.map(() => []);
const scans = [];
for (let round = 0; round < ROUNDS; round++) {
  // Which one goes first alternates, so a busy moment of the machine falls on both.
  const runOurs = () => {
    const times = oursMicros([...QUERIES.map(([, q]) => q), 'scan:600']);
    QUERIES.forEach((_, i) => ours[i].push(times[i]));
    scans.push(times[QUERIES.length]);
  };
  const runMart = async () => {
    for (let i = 0; i < QUERIES.length; i++) mart[i].push(await martMicros(QUERIES[i][1]));
  };
  if (round % 2) {
    await runMart();
    runOurs();
  } else {
    runOurs();
    await runMart();
  }
}

console.log(`medians over ${ROUNDS} rounds, µs per query (limit 96)`);
console.log('| query | emoji-mart | Glyfo | emoji-mart / Glyfo | goal |');
console.log('|---|---|---|---|---|');
const ratios = [];
QUERIES.forEach(([name, query], i) => {
  const m = median(mart[i]);
  const o = median(ours[i]);
  ratios.push(m / o);
  const goal = name.startsWith('12') ? `≥ 10×, Glyfo < 100 µs: ${o < 100 ? 'met' : 'not met'}` : '≥ 10×';
  console.log(`| ${name} ("${query}") | ${m.toFixed(2)} | ${o.toFixed(2)} | ${(m / o).toFixed(1)}× ${m / o >= 10 ? 'met' : 'NOT met'} | ${goal} |`);
});
const mid = median(ratios);
console.log(`| median ratio | | | ${mid.toFixed(1)}× ${mid >= 20 ? 'met' : 'NOT met'} | ≥ 20× |`);
const scan = median(scans);
console.log(`scan of 600 characters: ${scan.toFixed(1)} µs (goal ≤ 50 µs: ${scan <= 50 ? 'met' : 'NOT met'})`);
