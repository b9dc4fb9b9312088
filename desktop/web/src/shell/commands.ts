import type { App } from './types';

type CommandMethod = Exclude<keyof App, 'onModel' | 'onShown' | 'onSection'>;

/**
 * Page method → native command name, in declaration order. The one place the
 * pages spell command names; commands.json mirrors it for the C++ shell's test.
 */
export const COMMANDS = {
  model: 'get_model',
  catalog: 'catalog',
  find: 'find',
  suggest: 'suggest',
  testProvider: 'test_provider',
  listModels: 'list_models',
  copy: 'copy',
  clearUsage: 'clear_usage',
  setSettings: 'set_settings',
  setKey: 'set_key',
  removeKey: 'remove_key',
  openKeyPage: 'open_key_page',
  hidePicker: 'hide_picker',
  openSettings: 'open_settings',
  closeSettings: 'close_settings',
  reveal: 'reveal',
  quit: 'quit',
  checkForUpdate: 'check_for_update',
  installUpdate: 'install_update',
} as const satisfies Record<CommandMethod, string>;

/** Subscription method → event name. */
export const EVENTS = {
  onModel: 'model',
  onShown: 'shown',
  onSection: 'section',
} as const;

/** The framework's own page commands the pages use. */
export const FRAMEWORK_COMMANDS = {
  listen: 'plugin:event|listen',
  unlisten: 'plugin:event|unlisten',
  startDragging: 'plugin:window|start_dragging',
} as const;
