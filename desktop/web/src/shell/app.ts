// The one object both pages talk to. Inside the program every method is one
// native command; in a plain browser the preview back end answers instead.
import { COMMANDS, EVENTS, FRAMEWORK_COMMANDS } from './commands';
import type { App, Catalog, Input, PageModel, Theme, Unsubscribe } from './types';
import type { EventMessage, Stop } from './event';

type Invoke = (cmd: string, args?: object) => Promise<unknown>;
type Listen = (event: string, handler: (message: EventMessage) => void) => Promise<Stop>;
type Local = <T>(name: string, text: string) => T | undefined;

/** True when the page runs inside the program (the desktop layer injected its internals). */
export const inShell: boolean = typeof window !== 'undefined' && '__GLYFO_INTERNALS__' in window;

/** The preview's forced scheme: `?theme=dark|light`; ignored inside the program. */
export function readThemeOverride(search: string, shell: boolean): 'light' | 'dark' | null {
  if (shell) return null;
  const value = new URLSearchParams(search).get('theme');
  return value === 'dark' || value === 'light' ? value : null;
}

export const themeOverride = readThemeOverride(typeof location === 'undefined' ? '' : location.search, inShell);

/** Sets or clears `data-theme` on the root element; "system" leaves it to the system. */
export function applyTheme(theme: Theme, override: 'light' | 'dark' | null = themeOverride): void {
  const chosen = override ?? theme;
  const root = document.documentElement;
  if (chosen === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', chosen);
}

function subscribe<T>(listen: Listen, event: string, handler: (payload: T) => void): Unsubscribe {
  const stopping = listen(event, (message) => handler(message.payload as T));
  // The listen request may still be under way; stop as soon as it has completed.
  return () => {
    stopping.then((stop) => stop()).catch(() => {});
  };
}

/** Builds `app` over the framework's command and event modules. */
export function shellApp(invoke: Invoke, listen: Listen, local: Local = () => undefined): App {
  const call = <T>(cmd: string, args?: object) => invoke(cmd, args) as Promise<T>;
  // The keys the page has had since it was last shown, told with each announcement: the
  // shell leaves one unsaid that a key still on its way has made old.
  let keys = 0;
  if (typeof window !== 'undefined') window.addEventListener('keydown', () => void keys++, true);
  return {
    model: () => call(COMMANDS.model),
    onModel: (handler) => subscribe<PageModel>(listen, EVENTS.onModel, handler),
    onShown: (handler) =>
      subscribe<Input | null>(listen, EVENTS.onShown, (input) => {
        keys = 0;
        handler(input);
      }),
    onSection: (handler) => subscribe<string>(listen, EVENTS.onSection, handler),
    catalog: () => call(COMMANDS.catalog),
    find: (text) => call(COMMANDS.find, { text }),
    // The page function where it is there: the key's letter and its matches are then drawn by
    // one render, in one frame.
    findNow: (text) => local<string[]>(COMMANDS.find, text),
    announce: (text) => call(FRAMEWORK_COMMANDS.announce, { text, keys }),
    suggest: (text) => call(COMMANDS.suggest, { text }),
    testProvider: (provider) => call(COMMANDS.testProvider, { provider }),
    listModels: (provider) => call(COMMANDS.listModels, { provider }),
    copy: (spelling, what) => call(COMMANDS.copy, { spelling, what }),
    clearUsage: () => call(COMMANDS.clearUsage),
    setSettings: (settings) => call(COMMANDS.setSettings, { settings }),
    setKey: (provider, key) => call(COMMANDS.setKey, { provider, key }),
    removeKey: (provider) => call(COMMANDS.removeKey, { provider }),
    openKeyPage: (provider) => call(COMMANDS.openKeyPage, { provider }),
    hidePicker: () => call(COMMANDS.hidePicker),
    // No section: the key is left out, which the shell reads as "no section".
    openSettings: (section) => call(COMMANDS.openSettings, section === undefined ? {} : { section }),
    closeSettings: () => call(COMMANDS.closeSettings),
    reveal: (what) => call(COMMANDS.reveal, { what }),
    quit: () => call(COMMANDS.quit),
    checkForUpdate: () => call(COMMANDS.checkForUpdate),
    installUpdate: () => call(COMMANDS.installUpdate),
  };
}

export async function loadApp(shell: boolean): Promise<App> {
  if (shell) {
    const [core, event] = await Promise.all([import('./core'), import('./event')]);
    return shellApp(core.invoke, event.listen, core.callLocal);
  }
  const preview = await import('../mock/mock');
  return preview.mock;
}

/** Created once per page load; every caller shares it. */
export const appPromise: Promise<App> = loadApp(inShell);
// A failed load leaves both pages on their empty state; keep it off the console.
appPromise.catch(() => {});

const catalogs = new WeakMap<Promise<App>, Promise<Catalog>>();

/**
 * The catalog of `source`'s app, asked for once per source. For the page's own app inside the
 * program the request goes out at once, before the command module has loaded: this is the
 * largest answer by far, and the page sets itself up while it travels and is parsed.
 */
export function catalogOf(source: Promise<App> = appPromise): Promise<Catalog> {
  let answer = catalogs.get(source);
  if (!answer) {
    const internals = source === appPromise && inShell ? window.__GLYFO_INTERNALS__ : undefined;
    answer = internals
      ? (internals.invoke(COMMANDS.catalog, {}) as Promise<Catalog>)
      : source.then((app) => app.catalog());
    answer.catch(() => {});
    catalogs.set(source, answer);
  }
  return answer;
}
