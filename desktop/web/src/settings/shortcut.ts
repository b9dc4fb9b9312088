export const DEFAULT_SHORTCUT = 'Control+Shift+Super+E';

/**
 * The command to bind to a keyboard shortcut in the desktop's own settings, while
 * Glyfo's own shortcut does not work; null while it does.
 */
export function desktopBindingCommand(model: { shortcutProblem: string | null; shortcutCommand: string }): string | null {
  return model.shortcutProblem !== null && model.shortcutCommand !== '' ? model.shortcutCommand : null;
}

const NAMED_CODES = new Set([
  'Space',
  'Enter',
  'Tab',
  'Backspace',
  'Delete',
  'Home',
  'End',
  'PageUp',
  'PageDown',
  'Comma',
  'Period',
  'Slash',
  'Semicolon',
  'Quote',
  'Minus',
  'Equal',
  'Backquote',
  'BracketLeft',
  'BracketRight',
  'Backslash',
]);

const ARROWS: Record<string, string> = {
  ArrowUp: 'Up',
  ArrowDown: 'Down',
  ArrowLeft: 'Left',
  ArrowRight: 'Right',
};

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
  if (code in ARROWS) return ARROWS[code]!;
  if (NAMED_CODES.has(code)) return code;
  return null;
}

export interface HeldKeys {
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

/** The shortcut text of a key press, modifiers in canonical order; null when the key has no name. */
export function shortcutText(press: HeldKeys): string | null {
  const key = keyName(press.code);
  if (key === null) return null;
  const parts: string[] = [];
  if (press.ctrlKey) parts.push('Control');
  if (press.altKey) parts.push('Alt');
  if (press.shiftKey) parts.push('Shift');
  if (press.metaKey) parts.push('Super');
  parts.push(key);
  return parts.join('+');
}
