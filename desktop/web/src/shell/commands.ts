// The names the pages and the native shell share, from their one table, commands.json. The
// shell's build generates its names from the same file, so a command is named there once.
import table from './commands.json';
import type { App, Unsubscribe } from './types';

/** The methods of `App` answered inside the page, with no command of their own. */
export type LocalMethod = 'findNow';
/** The methods of `App` that are one of the framework's own commands (FRAMEWORK_COMMANDS). */
export type FrameworkMethod = 'announce';
type Bridged = Omit<App, LocalMethod | FrameworkMethod>;
/** The methods of `App` that subscribe to an event; every other method is one command. */
export type EventMethod = { [K in keyof Bridged]: ReturnType<Bridged[K]> extends Unsubscribe ? K : never }[keyof Bridged];
export type CommandMethod = Exclude<keyof Bridged, EventMethod>;
/** The commands whose answer is nothing. */
export type QuietMethod = { [K in CommandMethod]: [Awaited<ReturnType<App[K]>>] extends [void] ? K : never }[CommandMethod];

/** A name for each of `Method`, and for nothing else: the table and `App` must agree. */
type NameOf<Table, Method extends PropertyKey> = Record<Method, string> & Record<Exclude<keyof Table, Method>, never>;

/** Page method → native command name. */
export const COMMANDS = table.commands satisfies NameOf<typeof table.commands, CommandMethod>;

/** Subscription method → event name. */
export const EVENTS = table.events satisfies NameOf<typeof table.events, EventMethod>;

/** The longest query `find` takes, in bytes of UTF-8; the shell refuses a longer one. */
export const QUERY_BYTES: number = table.limits.queryBytes;

/** The framework's own page commands the pages use. */
export const FRAMEWORK_COMMANDS = table.framework;

/**
 * `answers` with every command it leaves out answering nothing, each such method made by
 * `quiet`. Only a command whose answer is nothing may be left out.
 */
export function withQuietCommands<
  A extends Pick<App, Exclude<CommandMethod, QuietMethod>> & Partial<App>,
  Q extends () => Promise<void>,
>(
  answers: A,
  quiet: () => Q,
): A & Record<Exclude<QuietMethod, keyof A>, Q> {
  const all: Record<string, unknown> = { ...answers };
  for (const method of Object.keys(COMMANDS)) if (!(method in all)) all[method] = quiet();
  return all as A & Record<Exclude<QuietMethod, keyof A>, Q>;
}
