// The shortcut's modifiers, named keys and default, from the one table the native core
// compiles in too (core/data/shortcut_keys.json): a key is named and labelled there once.
import table from '../../../../core/data/shortcut_keys.json';

const FLAGS = ['ctrlKey', 'altKey', 'shiftKey', 'metaKey'] as const;
/** The KeyboardEvent flags of the four modifiers. */
export type HeldFlag = (typeof FLAGS)[number];

export interface Modifier {
  /** As stored in the shortcut text. */
  name: string;
  /** As Linux desktops name the key. */
  label: string;
  /** The KeyboardEvent flag that is set while it is held. */
  held: HeldFlag;
}

export interface NamedKey {
  /** As stored in the shortcut text. */
  name: string;
  /** The word the desktop's own shortcut settings use. */
  label: string;
  /** The KeyboardEvent code of the physical key. */
  code: string;
  /** The xkbcommon name of the key, which only the native side uses. */
  xkb: string;
}

const checked = table satisfies {
  default: string;
  modifiers: readonly (Omit<Modifier, 'held'> & { held: string })[];
  keys: readonly NamedKey[];
};

export const DEFAULT_SHORTCUT: string = checked.default;

/** In the order of the canonical form. */
export const MODIFIERS: readonly Modifier[] = checked.modifiers.map((modifier) => {
  const held = FLAGS.find((flag) => flag === modifier.held);
  if (held === undefined) throw new Error(`shortcut_keys.json: ${modifier.held} is not a KeyboardEvent flag`);
  return { ...modifier, held };
});

/** Every key a shortcut may use that is not a letter, a digit or F1-F20. */
export const NAMED_KEYS: readonly NamedKey[] = checked.keys;

const LABELS: ReadonlyMap<string, string> = new Map([...MODIFIERS, ...NAMED_KEYS].map((key) => [key.name, key.label]));

/** One key cap per "+"-separated part, as the program labels them; a name without a label of its own stays. */
export function shortcutLabels(shortcut: string): string[] {
  return shortcut.split('+').map((part) => LABELS.get(part) ?? part);
}
