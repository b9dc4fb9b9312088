import { Fragment } from 'react';

export interface KeysProps {
  keys: readonly string[];
}

// Said instead of the abbreviations on the caps.
const KEY_NAMES: Record<string, string> = {
  Ctrl: 'Control',
  Esc: 'Escape',
};

/**
 * Key caps, one per key text, joined by "+" as the desktop writes a combination. Each cap is
 * an image named by its key, as screen readers read the text of the caps' line even under
 * aria-hidden; the "+" between them is left unsaid.
 */
export function Keys({ keys }: KeysProps) {
  return (
    <span className="keys">
      {keys.map((key, index) => (
        <Fragment key={index}>
          {index > 0 ? <span className="keys-plus" aria-hidden="true">+</span> : null}
          <kbd role="img" aria-label={KEY_NAMES[key] ?? key}>
            {key}
          </kbd>
        </Fragment>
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
