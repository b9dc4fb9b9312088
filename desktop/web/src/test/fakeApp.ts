// A fake `app` for page tests: records calls, and lets a test answer
// `find` and `suggest` itself and publish models.
import { vi } from 'vitest';
import type { App, Catalog, Emoji, Input, PageModel, Suggested } from '../shell/types';
import { GROUPS, readScenario, scenarioModel } from '../mock/preview';
import { fakeShell } from './fakeShell';
import fixture from './catalog.json';

const emoji = fixture as Emoji[];

/** The fixture's emoji under the preview's groups that have any of them. */
export const CATALOG: Catalog = {
  groups: GROUPS.filter((group) => emoji.some((e) => e.g === group.id)),
  emoji,
};

/** The preview's opening model, with two frequent emoji and no text sources. */
export function makeModel(change: Partial<PageModel> = {}, settings: Partial<PageModel['settings']> = {}): PageModel {
  const base = scenarioModel(readScenario(''));
  return { ...base, settings: { ...base.settings, ...settings }, inputs: [], frequent: ['🎉', '👍'], ...change };
}

export interface Pending<T> {
  text: string;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

/** A fake app whose `find` and `suggest` wait until the test settles them. */
export function fakeApp(model: PageModel = makeModel()) {
  const finds: Pending<string[]>[] = [];
  const suggests: Pending<Suggested>[] = [];
  const ask = <T>(list: Pending<T>[], text: string) =>
    new Promise<T>((resolve, reject) => list.push({ text, resolve, reject }));
  const { app, emit } = fakeShell({
    model: vi.fn(() => Promise.resolve(model)),
    catalog: vi.fn(() => Promise.resolve(CATALOG)),
    find: vi.fn((text: string) => ask(finds, text)),
    findNow: vi.fn((_text: string): string[] | undefined => undefined),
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
    publish: (next: PageModel) => emit('onModel', next),
    show: (input: Input | null) => emit('onShown', input),
  };
}
