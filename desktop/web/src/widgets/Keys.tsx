export interface KeysProps {
  keys: readonly string[];
}

// Said instead of the symbols on the caps, which screen readers spell out or skip.
const KEY_NAMES: Record<string, string> = {
  '↩': 'Enter',
  '⌘': 'Super',
  '⌥': 'Alt',
  '⌃': 'Control',
  '⇧': 'Shift',
  esc: 'Escape',
  '⌫': 'Backspace',
  '⇥': 'Tab',
  '↑': 'Up',
  '↓': 'Down',
  '←': 'Left',
  '→': 'Right',
};

/**
 * Key caps, one per key text. Each cap is an image named by its key: screen readers read
 * the text of the caps' line even under aria-hidden, and spell out or skip the symbols.
 */
export function Keys({ keys }: KeysProps) {
  return (
    <span className="keys">
      {keys.map((key, index) => (
        <kbd key={index} role="img" aria-label={KEY_NAMES[key] ?? key}>
          {key}
        </kbd>
      ))}
    </span>
  );
}

export interface HintProps {
  keys: readonly string[];
  label: string;
}

/** Key caps followed by what they do. */
export function Hint({ keys, label }: HintProps) {
  return (
    <span className="hint">
      <Keys keys={keys} />
      {label}
    </span>
  );
}

export function Spinner() {
  return <span className="spinner" role="status" aria-label="Working" />;
}
