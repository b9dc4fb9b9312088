// Test fixtures: a model like the shell publishes and a fake `app` that records calls.
import { vi } from 'vitest';
import { render } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { SettingsPage } from './SettingsPage';
import type { App, PageModel } from './shared';
import { makeModel as baseModel } from '../test/fakeApp';
import { fakeShell } from '../test/fakeShell';

/** The picker tests' model as the settings page first sees it: no key stored, nothing used yet. */
export function makeModel(overrides: Partial<PageModel> = {}): PageModel {
  const base = baseModel();
  return {
    ...base,
    providers: base.providers.map((p) => ({ ...p, keyHint: null })),
    inputs: [
      { kind: 'typed', name: 'Typed text', note: 'What you type into the picker.', availability: 'ready' },
      { kind: 'selection', name: 'Selected text', note: 'The selected text.', availability: 'needsPermission' },
      { kind: 'clipboard', name: 'Clipboard', note: 'The clipboard.', availability: 'notBuilt' },
    ],
    frequent: [],
    ...overrides,
  };
}

/** A model with one provider's fields changed. */
export function withProvider(model: PageModel, id: string, change: Partial<PageModel['providers'][number]>): PageModel {
  return { ...model, providers: model.providers.map((p) => (p.id === id ? { ...p, ...change } : p)) };
}

/** A promise with its settle functions, for answers the test releases itself. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export function fakeApp(initial: PageModel) {
  let current = initial;
  const { app, emit } = fakeShell({
    model: vi.fn(() => Promise.resolve(current)),
    catalog: vi.fn(),
    find: vi.fn(),
    suggest: vi.fn(),
    testProvider: vi.fn((): Promise<string[]> => Promise.resolve(['🎉', '🥳'])),
    listModels: vi.fn((): Promise<string[]> => Promise.reject({ kind: 'offline', message: 'Anthropic could not be reached.' })),
    copy: vi.fn(),
  });
  return {
    app: app satisfies App,
    /** What the shell does after a change: a new model to every listener. */
    publish(next: PageModel) {
      current = next;
      emit('onModel', next);
    },
    section(payload: string) {
      emit('onSection', payload);
    },
    get model() {
      return current;
    },
  };
}

/** Renders the whole page at a section over a fake app. */
export function renderPage(model: PageModel = makeModel(), hash = '') {
  window.location.hash = hash;
  const fake = fakeApp(model);
  const view = render(<SettingsPage source={Promise.resolve(fake.app as App)} />);
  return { ...fake, ...view };
}

/** User events without timer pauses between keys: the tests run on busy machines. */
export const user = () => userEvent.setup({ delay: null });
