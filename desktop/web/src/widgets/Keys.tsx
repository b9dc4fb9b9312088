export interface KeysProps {
  keys: readonly string[];
}

/** Key caps, one per key text. */
export function Keys({ keys }: KeysProps) {
  return (
    <span className="keys">
      {keys.map((key, index) => (
        <kbd key={index}>{key}</kbd>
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
