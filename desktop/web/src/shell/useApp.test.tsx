import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useApp } from './useApp';
import type { App, PageModel } from './types';
import { fakeApp, makeModel } from '../test/fakeApp';

function Probe({ source, seen }: { source: Promise<App>; seen: (model: PageModel | null, app: App | null) => void }) {
  const { app, model } = useApp(source);
  seen(model, app);
  return null;
}

afterEach(() => document.documentElement.removeAttribute('data-theme'));

describe('useApp', () => {
  it('shows the answer of model() when it comes after a model event', async () => {
    const fake = fakeApp();
    let answer!: (m: PageModel) => void;
    fake.app.model.mockImplementation(() => new Promise<PageModel>((resolve) => (answer = resolve)));
    const seen = vi.fn();
    render(<Probe source={Promise.resolve(fake.app)} seen={seen} />);
    await vi.waitFor(() => expect(fake.app.onModel).toHaveBeenCalled());

    act(() => fake.publish(makeModel({ version: 'event' })));
    expect(seen).toHaveBeenLastCalledWith(expect.objectContaining({ version: 'event' }), fake.app);
    await act(async () => answer(makeModel({ version: 'answer' })));
    expect(seen).toHaveBeenLastCalledWith(expect.objectContaining({ version: 'answer' }), fake.app);
  });

  it('applies the theme of every model that arrives', async () => {
    const fake = fakeApp(makeModel({}, { theme: 'dark' }));
    render(<Probe source={Promise.resolve(fake.app)} seen={() => {}} />);
    await vi.waitFor(() => expect(document.documentElement.dataset.theme).toBe('dark'));
    act(() => fake.publish(makeModel({}, { theme: 'system' })));
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
  });

  it('does nothing when the page root is gone before the app arrives, and unsubscribes when it goes', async () => {
    const fake = fakeApp();
    let arrive!: (app: App) => void;
    const late = new Promise<App>((resolve) => (arrive = resolve));
    const early = render(<Probe source={late} seen={() => {}} />);
    early.unmount();
    await act(async () => arrive(fake.app));
    expect(fake.app.onModel).not.toHaveBeenCalled();

    const seen = vi.fn();
    const mounted = render(<Probe source={Promise.resolve(fake.app)} seen={seen} />);
    await vi.waitFor(() => expect(seen).toHaveBeenLastCalledWith(expect.anything(), fake.app));
    mounted.unmount();
    const renders = seen.mock.calls.length;
    const handler = fake.app.onModel.mock.calls[0][0];
    act(() => fake.publish(makeModel({ version: 'after' })));
    expect(seen).toHaveBeenCalledTimes(renders);
    expect(fake.app.onModel.mock.calls.length).toBe(1);
    expect(handler).toBeTypeOf('function');
  });

  it('keeps waiting for a model event when the first model() fails', async () => {
    const fake = fakeApp();
    fake.app.model.mockRejectedValue('gone');
    const seen = vi.fn();
    render(<Probe source={Promise.resolve(fake.app)} seen={seen} />);
    await vi.waitFor(() => expect(fake.app.onModel).toHaveBeenCalled());
    expect(seen).toHaveBeenLastCalledWith(null, fake.app);
    act(() => fake.publish(makeModel()));
    expect(seen).toHaveBeenLastCalledWith(expect.objectContaining({ version: '0.1.0' }), fake.app);
  });
});
