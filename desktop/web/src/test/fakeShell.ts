// What every fake `app` of the page tests shares, made from the command table: each event
// method keeps its handlers for the test to call, and each command the test leaves out
// answers nothing at once.
import { vi, type Mock } from 'vitest';
import { EVENTS, withQuietCommands, type CommandMethod, type EventMethod, type QuietMethod } from '../shell/commands';
import type { App } from '../shell/types';

type Handler<K extends EventMethod> = Parameters<App[K]>[0];
export type Payload<K extends EventMethod> = Parameters<Handler<K>>[0];

/** A fake app over the commands a test answers itself; the caller checks it `satisfies App`. */
export function fakeShell<A extends Pick<App, Exclude<CommandMethod, QuietMethod>> & Partial<App>>(answers: A) {
  const handlers = new Map<EventMethod, Set<Handler<EventMethod>>>();
  const events = Object.fromEntries(
    (Object.keys(EVENTS) as EventMethod[]).map((method) => {
      const set = new Set<Handler<EventMethod>>();
      handlers.set(method, set);
      const subscribe = (handler: Handler<EventMethod>) => {
        set.add(handler);
        return () => void set.delete(handler);
      };
      return [method, vi.fn(subscribe)];
    }),
  ) as { [K in EventMethod]: Mock<App[K]> };
  const app = withQuietCommands({ ...events, ...answers }, () => vi.fn(() => Promise.resolve()));
  return {
    app,
    /** What the shell does when it emits: the payload to every handler subscribed. */
    emit<K extends EventMethod>(method: K, payload: Payload<K>) {
      handlers.get(method)?.forEach((handler) => (handler as (payload: Payload<K>) => void)(payload));
    },
  };
}
