// Listens for one event the native shell emits. Loaded on demand, and only
// inside the program.

import { FRAMEWORK_COMMANDS } from './commands';

export interface EventMessage<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type Stop = () => Promise<void>;

export async function listen<T = unknown>(
  event: string,
  handler: (message: EventMessage<T>) => void,
): Promise<Stop> {
  const internals = window.__GLYFO_INTERNALS__;
  if (!internals) throw new Error('Not running inside Glyfo.');
  const callback = internals.registerCallback((payload) => handler(payload as EventMessage<T>));
  let eventId: number;
  try {
    eventId = (await internals.invoke(FRAMEWORK_COMMANDS.listen, { event, handler: callback })) as number;
  } catch (error) {
    internals.unregisterCallback(callback);
    throw error;
  }
  return async () => {
    internals.unregisterCallback(callback);
    await internals.invoke(FRAMEWORK_COMMANDS.unlisten, { event, eventId });
  };
}
