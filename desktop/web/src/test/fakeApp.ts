// A fake `app` for page tests: records calls, and lets a test answer
// `find` and `suggest` itself and publish models.
import { vi } from 'vitest';
import type { App, Catalog, Emoji, Input, Model, Suggested } from '../shell/types';
import { fakeShell } from './fakeShell';
import fixture from './catalog.json';

export const CATALOG: Catalog = {
  groups: [
    { id: 0, name: 'Smileys & Emotion' },
    { id: 1, name: 'People & Body' },
    { id: 3, name: 'Animals & Nature' },
    { id: 5, name: 'Travel & Places' },
    { id: 6, name: 'Activities' },
    { id: 8, name: 'Symbols' },
    { id: 9, name: 'Flags' },
  ],
  emoji: fixture as Emoji[],
};

export function makeModel(change: Partial<Model> = {}, settings: Partial<Model['settings']> = {}): Model {
  return {
    version: '0.1.0',
    settings: {
      provider: 'anthropic',
      anthropicModel: 'claude-haiku-5-5',
      vekModel: 'vek-latest',
      shortcut: 'Control+Shift+Super+E',
      theme: 'system',
      skinTone: 0,
      enterCopies: 'emoji',
      closeAfterCopy: true,
      ...settings,
    },
    shortcutKeys: ['Ctrl', 'Shift', 'Super', 'E'],
    shortcutProblem: null,
    shortcutCommand: 'glyfo',
    configProblem: null,
    providers: [
      { id: 'anthropic', name: 'Anthropic', model: 'claude-haiku-5-5', defaultModel: 'claude-haiku-5-5', keyHint: '••••abcd' },
      { id: 'vek', name: 'Vek', model: 'vek-latest', defaultModel: 'vek-latest', keyHint: null },
    ],
    inputs: [],
    frequent: ['🎉', '👍'],
    update: { state: 'idle', version: null, notes: null, problem: null },
    ...change,
  };
}

export interface Pending<T> {
  text: string;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

/** A fake app whose `find` and `suggest` wait until the test settles them. */
export function fakeApp(model: Model = makeModel()) {
  const finds: Pending<string[]>[] = [];
  const suggests: Pending<Suggested>[] = [];
  const ask = <T>(list: Pending<T>[], text: string) =>
    new Promise<T>((resolve, reject) => list.push({ text, resolve, reject }));
  const { app, emit } = fakeShell({
    model: vi.fn(() => Promise.resolve(model)),
    catalog: vi.fn(() => Promise.resolve(CATALOG)),
    find: vi.fn((text: string) => ask(finds, text)),
    suggest: vi.fn((text: string) => ask(suggests, text)),
    testProvider: vi.fn(() => Promise.resolve([] as string[])),
    listModels: vi.fn(() => Promise.resolve([] as string[])),
    copy: vi.fn((spelling: string, _what: string) => Promise.resolve(spelling)),
    openSettings: vi.fn((_section?: string) => Promise.resolve()),
  });
  return {
    app: app satisfies App,
    finds,
    suggests,
    publish: (next: Model) => emit('onModel', next),
    show: (input: Input | null) => emit('onShown', input),
  };
}
