import { MODIFIERS, NAMED_KEYS, type HeldFlag } from '../lib/shortcutKeys';

export { DEFAULT_SHORTCUT } from '../lib/shortcutKeys';

/**
 * The command to bind to a keyboard shortcut in the desktop's own settings, while
 * Glyfo's own shortcut does not work; null while it does.
 */
export function desktopBindingCommand(model: { shortcutProblem: string | null; shortcutCommand: string }): string | null {
  return model.shortcutProblem !== null && model.shortcutCommand !== '' ? model.shortcutCommand : null;
}

// Physical key code → key name.
const NAMED_CODES: ReadonlyMap<string, string> = new Map(NAMED_KEYS.map((key) => [key.code, key.name]));

/**
 * The shortcut key name of a physical key, or null for keys a global
 * shortcut cannot use (modifiers alone, the numeric keypad, media keys…).
 * Physical codes keep the recorded shortcut independent of the keyboard layout.
 */
export function keyName(code: string): string | null {
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1]!;
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1]!;
  m = /^F([1-9][0-9]?)$/.exec(code);
  if (m && Number(m[1]) <= 20) return code;
  return NAMED_CODES.get(code) ?? null;
}

export interface HeldKeys extends Record<HeldFlag, boolean> {
  code: string;
}

/** The shortcut text of a key press, modifiers in canonical order; null when the key has no name. */
export function shortcutText(press: HeldKeys): string | null {
  const key = keyName(press.code);
  if (key === null) return null;
  return [...MODIFIERS.filter((modifier) => press[modifier.held]).map((modifier) => modifier.name), key].join('+');
}
