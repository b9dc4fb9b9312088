import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Emoji, PageModel } from '../shell/types';
import { UPDATE_HOST } from '../shell/deployment';
import { CATALOG } from '../test/fakeApp';
import { COMBOS, SUGGESTED, createPreview, simpleSearch, indexCatalog } from './preview';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function preview(search = '') {
  const navigate = vi.fn();
  return { app: createPreview(CATALOG.emoji, { search, navigate }), navigate };
}

/** Settles a promise by running timers, or reports that it is still pending. */
async function after<T>(promise: Promise<T>, ms: number): Promise<{ value?: T; error?: unknown; pending: boolean }> {
  const state: { value?: T; error?: unknown; pending: boolean } = { pending: true };
  promise.then(
    (value) => Object.assign(state, { value, pending: false }),
    (error) => Object.assign(state, { error, pending: false }),
  );
  await vi.advanceTimersByTimeAsync(ms);
  return state;
}

describe('preview scenes', () => {
  it('starts with Anthropic, a key and twelve frequent emoji, and answers three words after 500 ms', async () => {
    const { app } = preview();
    const model = (await after(app.model(), 0)).value!;
    expect(model.settings.provider).toBe('anthropic');
    expect(model.providers.map((p) => p.keyHint !== null)).toEqual([true, false]);
    expect(model.frequent).toHaveLength(12);
    const asked = app.suggest('a big party');
    expect((await after(asked, 499)).pending).toBe(true);
    expect((await after(asked, 1)).value).toEqual({ emoji: SUGGESTED, combos: COMBOS });
    expect((await after(app.suggest('party'), 500)).value).toEqual({ emoji: SUGGESTED, combos: [] });
  });

  it('with ai=off has no provider and no key, and suggest answers empty at once', async () => {
    const { app } = preview('?ai=off');
    const model = (await after(app.model(), 0)).value!;
    expect(model.settings.provider).toBeNull();
    expect(model.providers.every((p) => p.keyHint === null)).toBe(true);
    expect((await after(app.suggest('a big party'), 0)).value).toEqual({ emoji: [], combos: [] });
  });

  it.each([
    ['?ai=loading', 10_000, { pending: true }],
    ['?ai=badKey', 300, { error: { kind: 'badKey', message: 'Anthropic refused the API key.' } }],
    ['?ai=offline', 300, { error: { kind: 'offline', message: 'Anthropic could not be reached.' } }],
    ['?ai=empty', 500, { value: { emoji: [], combos: [] } }],
  ])('%s makes suggest answer so', async (search, ms, expected) => {
    const { app } = preview(search);
    expect(await after(app.suggest('party'), ms)).toMatchObject(expected);
  });

  it.each([
    ['?update=available', { state: 'available', version: '0.2.0', notes: 'Combinations of emoji, and Vek chooses among all of them.' }],
    ['?update=checking', { state: 'checking', version: null, problem: null }],
    ['?update=failed', { state: 'failed', problem: `${UPDATE_HOST} gave no answer Glyfo can use.` }],
  ])('%s stages the update row', async (search, update) => {
    const model = (await after(preview(search).app.model(), 0)).value!;
    expect(model.update).toMatchObject(update);
  });

  it('reads keys, provider, tone, shortcut and frequent', async () => {
    const model = (await after(preview('?keys=both&provider=vek&tone=3&shortcut=taken&frequent=0').app.model(), 0)).value!;
    expect(model.providers.map((p) => p.keyHint?.startsWith('••••'))).toEqual([true, true]);
    expect(model.settings).toMatchObject({ provider: 'vek', skinTone: 3 });
    expect(model.shortcutProblem).toBe('The desktop did not take this shortcut. Another program may hold it.');
    expect(model.frequent).toEqual([]);
  });
});

describe('preview answers', () => {
  it.each([
    ['emoji', '👍🏽', '👍🏽'],
    ['shortcode', '🚀', ':tada:'],
    ['codepoint', '👍🏽', 'U+1F44D U+1F3FD'],
  ] as const)('copy with %s answers %s → %s', async (what, spelling, copied) => {
    expect((await after(preview().app.copy(spelling, what), 0)).value).toBe(copied);
  });

  it('publishes changes to every listener, in order, before the call resolves', async () => {
    const { app } = preview();
    const seen: string[] = [];
    app.onModel((m: PageModel) => seen.push(`a:${m.providers[1].keyHint}`));
    const stop = app.onModel((m: PageModel) => seen.push(`b:${m.providers[1].keyHint}`));
    const saving = app.setKey('vek', 'vk-secret-9Zq1');
    expect(seen).toEqual(['a:••••9Zq1', 'b:••••9Zq1']);
    stop();
    await after(saving, 0);
    await after(app.removeKey('vek'), 0);
    expect(seen).toEqual(['a:••••9Zq1', 'b:••••9Zq1', 'a:null']);
  });

  it('lists Vek models only once it has a key, and never with models=none', async () => {
    const { app } = preview();
    expect(await after(app.listModels('vek'), 0)).toMatchObject({ error: { kind: 'offline' } });
    await after(app.setKey('vek', 'abcd1234'), 0);
    expect((await after(app.listModels('vek'), 0)).value).toEqual(['vek-latest', 'vek-preview']);
    expect(await after(preview('?models=none').app.listModels('anthropic'), 0)).toMatchObject({ error: { kind: 'offline' } });
  });

  it('shows a key saved with spaces around it by its last four characters', async () => {
    const { app } = preview();
    let latest: PageModel | null = null;
    app.onModel((m) => (latest = m));
    await after(app.setKey('anthropic', '  sk-ant-Wx9z \n'), 0);
    expect(latest!.providers[0].keyHint).toBe('••••Wx9z');
  });

  it.each([
    ['Control+Shift+Super+E', ['Ctrl', 'Shift', 'Super', 'E']],
    ['Control+Alt+Space', ['Ctrl', 'Alt', 'Space']],
    ['Super+Backquote', ['Super', '`']],
    ['Alt+PageUp', ['Alt', 'Page Up']],
  ])('setSettings with the shortcut %s shows the key caps %o', async (shortcut, keys) => {
    const { app } = preview();
    const model = (await after(app.model(), 0)).value!;
    let latest = model;
    app.onModel((m) => (latest = m));
    await after(app.setSettings({ ...model.settings, shortcut }), 0);
    expect(latest.shortcutKeys).toEqual(keys);
  });

  it('setSettings moves each provider row to its model', async () => {
    const { app } = preview();
    const model = (await after(app.model(), 0)).value!;
    let latest = model;
    app.onModel((m) => (latest = m));
    await after(app.setSettings({ ...model.settings, vekModel: 'vek-preview', theme: 'dark' }), 0);
    expect(latest.providers.map((p) => p.model)).toEqual(['claude-haiku-5-5', 'vek-preview']);
    expect(latest.settings.theme).toBe('dark');
  });

  it.each([
    ['?test=loading', 10_000, { pending: true }],
    ['?test=badKey', 400, { error: { kind: 'badKey' } }],
    ['', 600, { value: ['🎉', '🥳'] }],
  ])('testProvider with %s', async (search, ms, expected) => {
    expect(await after(preview(search).app.testProvider('anthropic'), ms)).toMatchObject(expected);
  });

  it('moves between the pages keeping the query string', async () => {
    const { app, navigate } = preview('?ai=off&theme=dark');
    await after(app.openSettings(), 0);
    await after(app.openSettings('about'), 0);
    await after(app.closeSettings(), 0);
    expect(navigate.mock.calls).toEqual([
      ['/settings.html?ai=off&theme=dark#ai'],
      ['/settings.html?ai=off&theme=dark#about'],
      ['/?ai=off&theme=dark'],
    ]);
  });
});

describe('simplified search', () => {
  const entry = (c: string, n: string, s: string[], k: string[]): Emoji => ({ c, n, g: 0, s, k });
  const index = indexCatalog([
    entry('a', 'sun with face', ['sun_with_face'], ['bright']),
    entry('b', 'sunflower', ['sunflower'], ['Sunny']),
    entry('c', 'sun', ['sunny'], ['weather']),
    entry('d', 'cloud', ['cloud'], ['weather']),
    entry('e', 'star', ['sun'], []),
  ]);

  it('ranks shortcodes, then name words, then keywords, then parts; ties in catalog order', () => {
    expect(simpleSearch(index, 'sun')).toEqual(['e', 'a', 'c', 'b']);
    expect(simpleSearch(index, 'WEATHER')).toEqual(['c', 'd']);
  });

  it('splits at anything but letters, digits, + and _, and sums over words', () => {
    expect(simpleSearch(index, 'sun, cloud!')).toEqual(['d', 'e', 'a', 'c', 'b']);
    expect(simpleSearch(index, ' … ')).toEqual([]);
  });

  it('answers at most 96 strings', () => {
    const many = indexCatalog(Array.from({ length: 200 }, (_, i) => entry(`x${i}`, 'star', ['star'], [])));
    expect(simpleSearch(many, 'star')).toHaveLength(96);
  });
});
