// The bridge as the pages see it. Only src/shell/ touches the page internals.
export * from './types';
export { COMMANDS, EVENTS } from './commands';
export { appPromise, applyTheme, inShell, themeOverride } from './app';
export { useApp } from './useApp';
export { APP_ID, KEY_PAGE_LABELS, KEY_PAGE_URLS, UPDATE_HOST } from './deployment';
