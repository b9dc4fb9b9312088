import { Fragment } from 'react';

export interface KeysProps {
  keys: readonly string[];
}

/** Key caps, one per key text, joined by "+" as the desktop writes a combination. */
export function Keys({ keys }: KeysProps) {
  return (
    <span className="keys">
      {keys.map((key, index) => (
        <Fragment key={index}>
          {index > 0 ? <span className="keys-plus">+</span> : null}
          <kbd>{key}</kbd>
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
