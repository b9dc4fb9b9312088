import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyTheme, readThemeOverride, shellApp } from './app';
import type { App, Catalog, Settings } from './types';
import { makeModel } from '../test/fakeApp';

const SETTINGS: Settings = makeModel().settings;

function recordingApp() {
  const invoke = vi.fn((_cmd: string, _args?: object) => Promise.resolve(null as unknown));
  const listen = vi.fn();
  return { app: shellApp(invoke, listen), invoke, listen };
}

describe('app inside the shell', () => {
  it.each<[string, (app: App) => Promise<unknown>, string, object | undefined]>([
    ['model', (a) => a.model(), 'get_model', undefined],
    ['catalog', (a) => a.catalog(), 'catalog', undefined],
    ['find', (a) => a.find('sun'), 'find', { text: 'sun' }],
    ['suggest', (a) => a.suggest(' a party '), 'suggest', { text: ' a party ' }],
    ['testProvider', (a) => a.testProvider('vek'), 'test_provider', { provider: 'vek' }],
    ['listModels', (a) => a.listModels('anthropic'), 'list_models', { provider: 'anthropic' }],
    ['copy', (a) => a.copy('👍🏽', 'shortcode'), 'copy', { spelling: '👍🏽', what: 'shortcode' }],
    ['clearUsage', (a) => a.clearUsage(), 'clear_usage', undefined],
    ['setSettings', (a) => a.setSettings(SETTINGS), 'set_settings', { settings: SETTINGS }],
    ['setKey', (a) => a.setKey('anthropic', ' sk-1 '), 'set_key', { provider: 'anthropic', key: ' sk-1 ' }],
    ['removeKey', (a) => a.removeKey('vek'), 'remove_key', { provider: 'vek' }],
    ['openKeyPage', (a) => a.openKeyPage('vek'), 'open_key_page', { provider: 'vek' }],
    ['hidePicker', (a) => a.hidePicker(), 'hide_picker', undefined],
    ['openSettings with a section', (a) => a.openSettings('about'), 'open_settings', { section: 'about' }],
    ['openSettings without one', (a) => a.openSettings(), 'open_settings', {}],
    ['closeSettings', (a) => a.closeSettings(), 'close_settings', undefined],
    ['reveal', (a) => a.reveal('log'), 'reveal', { what: 'log' }],
    ['quit', (a) => a.quit(), 'quit', undefined],
    ['checkForUpdate', (a) => a.checkForUpdate(), 'check_for_update', undefined],
    ['installUpdate', (a) => a.installUpdate(), 'install_update', undefined],
  ])('%s sends %s with exactly its arguments', async (_, call, command, args) => {
    const { app, invoke } = recordingApp();
    await call(app);
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke.mock.calls[0][0]).toBe(command);
    expect(invoke.mock.calls[0][1]).toStrictEqual(args);
    // What reaches native is JSON: an absent section must not turn into null.
    if (args) expect(JSON.stringify(invoke.mock.calls[0][1])).toBe(JSON.stringify(args));
  });

  it('findNow takes the page function\'s answer without a message to the program; find always asks the command', async () => {
    const invoke = vi.fn(() => Promise.resolve(['🐢'] as unknown));
    const answers: Record<string, string[] | undefined> = { party: ['🎉', '🥳'], long: undefined };
    const local = <T,>(name: string, text: string) => (name === 'find' ? (answers[text] as T | undefined) : undefined);
    const app = shellApp(invoke, vi.fn(), local);

    expect(app.findNow?.('party')).toEqual(['🎉', '🥳']);
    expect(app.findNow?.('long')).toBeUndefined();
    expect(invoke).not.toHaveBeenCalled();

    await expect(app.find('long')).resolves.toEqual(['🐢']);
    expect(invoke).toHaveBeenCalledWith('find', { text: 'long' });
  });

  it.each([
    ['a message string', 'That is not an emoji.'],
    ['a problem', { kind: 'noKey', message: 'No API key for Anthropic.' }],
  ])('hands on %s as the rejection unchanged', async (_, error) => {
    const app = shellApp(() => Promise.reject(error), vi.fn());
    await expect(app.suggest('hi')).rejects.toBe(error);
  });

  it('unsubscribing before the listen request completes still stops once it has', async () => {
    let finishListen!: (stop: () => Promise<void>) => void;
    const stop = vi.fn(() => Promise.resolve());
    const listen = vi.fn(() => new Promise<() => Promise<void>>((resolve) => (finishListen = resolve)));
    const app = shellApp(vi.fn(), listen);

    const unsubscribe = app.onModel(() => {});
    unsubscribe();
    await Promise.resolve();
    expect(stop).not.toHaveBeenCalled();

    finishListen(stop);
    await vi.waitFor(() => expect(stop).toHaveBeenCalledTimes(1));
  });

  it.each([
    ['onModel', 'model', { version: '0.1.0' }],
    ['onShown', 'shown', null],
    ['onSection', 'section', 'about'],
  ] as const)('%s hands the handler the payload of the %s event alone', async (method, event, payload) => {
    let deliver!: (message: { event: string; id: number; payload: unknown }) => void;
    const listen = vi.fn((_event: string, handler: typeof deliver) => {
      deliver = handler;
      return Promise.resolve(() => Promise.resolve());
    });
    const app = shellApp(vi.fn(), listen);
    const handler = vi.fn();
    (app[method] as (h: (p: unknown) => void) => () => void)(handler);
    expect(listen).toHaveBeenCalledWith(event, expect.any(Function));
    deliver({ event, id: 7, payload });
    expect(handler).toHaveBeenCalledWith(payload);
  });
});

describe('catalogOf', () => {
  const CATALOG: Catalog = { groups: [{ id: 0, name: 'Smileys & Emotion' }], emoji: [] };

  afterEach(() => {
    delete (window as { __GLYFO_INTERNALS__?: unknown }).__GLYFO_INTERNALS__;
    vi.resetModules();
  });

  it('inside the program asks through the page internals at once, and once per page', async () => {
    const invoke = vi.fn((cmd: string, _args?: object) => Promise.resolve(cmd === 'catalog' ? CATALOG : null));
    const internals = { invoke, registerCallback: vi.fn(), unregisterCallback: vi.fn() };
    Object.defineProperty(window, '__GLYFO_INTERNALS__', { value: internals, configurable: true });
    vi.resetModules();
    const { catalogOf } = await import('./app');

    const answer = catalogOf();
    // Synchronously: the command module is still on its way.
    expect(invoke).toHaveBeenCalledWith('catalog', {});
    expect(catalogOf()).toBe(answer);
    await expect(answer).resolves.toBe(CATALOG);
    expect(invoke.mock.calls.filter(([cmd]) => cmd === 'catalog')).toHaveLength(1);
  });

  it("asks a given app's own catalog method, once per source", async () => {
    const { catalogOf } = await import('./app');
    const app = { catalog: vi.fn(() => Promise.resolve(CATALOG)) } as unknown as App;
    const source = Promise.resolve(app);
    await expect(catalogOf(source)).resolves.toBe(CATALOG);
    await expect(catalogOf(source)).resolves.toBe(CATALOG);
    expect(app.catalog).toHaveBeenCalledTimes(1);
  });
});

describe('theme', () => {
  afterEach(() => document.documentElement.removeAttribute('data-theme'));

  it('sets data-theme for light and dark and removes it for system', () => {
    applyTheme('dark', null);
    expect(document.documentElement.dataset.theme).toBe('dark');
    applyTheme('light', null);
    expect(document.documentElement.dataset.theme).toBe('light');
    applyTheme('system', null);
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
  });

  it('lets the preview force a scheme whatever the settings say', () => {
    applyTheme('dark', 'light');
    expect(document.documentElement.dataset.theme).toBe('light');
    applyTheme('system', 'dark');
    expect(document.documentElement.dataset.theme).toBe('dark');
  });

  it.each([
    ['?theme=light', false, 'light'],
    ['?theme=dark', false, 'dark'],
    ['?theme=system', false, null],
    ['?theme=Dark', false, null],
    ['', false, null],
    ['?theme=dark', true, null],
  ] as const)('the address %s (in the shell: %s) overrides with %s', (search, shell, expected) => {
    expect(readThemeOverride(search, shell)).toBe(expected);
  });
});
