// Where the picker's load goes: a CPU profile of one navigation (the third; the first two warm
// the caches), summed by script and function. Readable names need an unminified build:
//   npx vite build --minify false --outDir /tmp/glyfo-dist
//   GLYFO_WEB_DIST_DIR=/tmp/glyfo-dist node bench/profile.mjs
// FNS=a,b: functions whose inclusive time to print; FOCUS=name: only samples under that function;
// TIMELINE=1: the runs of samples in order. The sampling itself slows small JS functions a lot:
// compare builds with bench/render.mjs, not with these figures.
import { serve } from '../e2e/serve.mjs';
import { launch } from '../e2e/browser.mjs';
import { resolve, basename } from 'node:path';

const dist = process.env.GLYFO_WEB_DIST_DIR ?? resolve(import.meta.dirname, '../../dist');
const server = await serve(dist);
const browser = await launch();
for (let i = 0; i < 3; i++) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 380, height: 480 });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  await cdp.send('Profiler.start');
  await page.addInitScript(() => {
    const observer = new MutationObserver(() => {
      if (document.querySelectorAll('.picker-grid .cells [role="option"]').length >= 1900) {
        window.__gridReady = performance.now();
        observer.disconnect();
      }
    });
    observer.observe(document, { childList: true, subtree: true });
  });
  await page.goto(`${server.url}/?ai=off&frequent=0`);
  await page.waitForFunction(() => window.__gridReady !== undefined);
  const { profile } = await cdp.send('Profiler.stop');
  const marks = await page.evaluate(() => ({
    ready: window.__gridReady,
    resources: performance.getEntriesByType('resource').map((r) => [r.name.split('/').pop(), Math.round(r.startTime), Math.round(r.responseEnd)]),
    nav: performance.getEntriesByType('navigation').map((n) => [Math.round(n.responseEnd), Math.round(n.domInteractive)]),
  }));
  if (i < 2) { await page.close(); continue; }
  const self = new Map();
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const dt = profile.timeDeltas;
  const under = (id, name) => { for (let x = id; x !== undefined; x = parentOf.get(x)) if (byId.get(x).callFrame.functionName === name) return true; return false; };
  const parentOf = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parentOf.set(c, n.id);
  profile.samples.forEach((id, k) => {
    if (process.env.FOCUS && !under(id, process.env.FOCUS)) return;
    const n = byId.get(id);
    const f = n.callFrame;
    const key = `${basename(f.url) || '(native)'} ${f.functionName || '(anon)'}`;
    self.set(key, (self.get(key) ?? 0) + (dt[k + 1] ?? 0) / 1000);
  });
  // inclusive time of chosen functions
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const incl = new Map();
  const want = (process.env.FNS ?? 'performWorkOnRoot,commitRoot,renderRootSync,workLoopSync,entryMap,browseSections,Section').split(',');
  profile.samples.forEach((id, k) => {
    const seen = new Set();
    for (let x = id; x !== undefined; x = parent.get(x)) {
      const n = byId.get(x);
      const f = n.callFrame;
      const key = f.functionName === '' && f.url ? 'top:' + basename(f.url) + ':' + f.lineNumber : f.functionName;
      if ((want.includes(key) || key.startsWith('top:')) && !seen.has(key)) { seen.add(key); incl.set(key, (incl.get(key) ?? 0) + (dt[k + 1] ?? 0) / 1000); }
    }
  });
  console.log(JSON.stringify(marks));
  if (process.env.TIMELINE) {
    const label = (id) => {
      const chain = [];
      for (let x = id; x !== undefined; x = parentOf.get(x)) chain.push(byId.get(x).callFrame);
      chain.reverse();
      const f = chain.find((c) => c.functionName !== '(root)') ?? chain[0];
      const named = chain.find((c) => ['performWorkOnRoot', 'commitRoot', 'renderRootSync', 'JSON.parse', 'parse'].includes(c.functionName));
      return (basename(f.url) || '') + ':' + (f.functionName || 'top@' + f.lineNumber) + (named ? '>' + named.functionName : '');
    };
    let t = 0, run = null;
    const runs = [];
    profile.samples.forEach((id, k) => {
      const l = label(id);
      if (!run || run.l !== l) runs.push((run = { l, t, d: 0 }));
      const d = (profile.timeDeltas[k + 1] ?? 0) / 1000;
      run.d += d; t += d;
    });
    for (const r of runs) if (r.d > 2) console.log('  at', r.t.toFixed(0).padStart(5), r.d.toFixed(1).padStart(6), r.l);
  }
  for (const [k, v] of [...incl].sort((a, b) => b[1] - a[1]).slice(0, 14)) console.log('incl', v.toFixed(1).padStart(7), k);
  const top = [...self].sort((a, b) => b[1] - a[1]).slice(0, 30);
  for (const [k, v] of top) console.log(v.toFixed(1).padStart(7), k);
  await page.close();
}
await browser.close();
await server.close();
