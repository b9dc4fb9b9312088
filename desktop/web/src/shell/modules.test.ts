// The two modules that talk to the page internals, against a fake of them.
import { afterEach, describe, expect, it, vi } from 'vitest';

function installInternals(answers: Record<string, unknown> = {}) {
  const callbacks = new Map<number, (payload: unknown) => void>();
  let next = 1;
  const internals = {
    invoke: vi.fn((cmd: string, _args?: object) => Promise.resolve(answers[cmd] ?? null)),
    registerCallback: vi.fn((fn: (payload: unknown) => void) => {
      callbacks.set(next, fn);
      return next++;
    }),
    unregisterCallback: vi.fn((id: number) => void callbacks.delete(id)),
  };
  Object.defineProperty(window, '__GLYFO_INTERNALS__', { value: internals, configurable: true });
  return { internals, callbacks };
}

afterEach(() => {
  delete (window as { __GLYFO_INTERNALS__?: unknown }).__GLYFO_INTERNALS__;
});

describe('core.invoke', () => {
  it('passes the command and its argument object through', async () => {
    const { internals } = installInternals({ find: ['☀️'] });
    const { invoke } = await import('./core');
    await expect(invoke('find', { text: 'sun' })).resolves.toEqual(['☀️']);
    expect(internals.invoke).toHaveBeenCalledWith('find', { text: 'sun' });
  });
});

describe('event.listen', () => {
  it('registers a callback, asks to listen, and stops by unregistering and unlistening', async () => {
    const { internals, callbacks } = installInternals({ 'plugin:event|listen': 42 });
    const { listen } = await import('./event');
    const handler = vi.fn();
    const stop = await listen('model', handler);

    const [id] = [...callbacks.keys()];
    expect(internals.invoke).toHaveBeenCalledWith('plugin:event|listen', { event: 'model', handler: id });
    callbacks.get(id)!({ event: 'model', id: 42, payload: { version: '0.1.0' } });
    expect(handler).toHaveBeenCalledWith({ event: 'model', id: 42, payload: { version: '0.1.0' } });

    await stop();
    expect(internals.unregisterCallback).toHaveBeenCalledWith(id);
    expect(internals.invoke).toHaveBeenLastCalledWith('plugin:event|unlisten', { event: 'model', eventId: 42 });
  });

  it('drops its callback when the listen request is refused', async () => {
    const { internals, callbacks } = installInternals();
    internals.invoke.mockRejectedValueOnce('not allowed');
    const { listen } = await import('./event');
    await expect(listen('model', () => {})).rejects.toBe('not allowed');
    expect(callbacks.size).toBe(0);
  });
});
