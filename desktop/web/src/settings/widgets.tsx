import { useRef, type KeyboardEvent, type ReactNode } from 'react';
import { Icon } from './shared';

export function SectionPage({ title, lead, children }: { title: string; lead?: string; children: ReactNode }) {
  return (
    <>
      <header className="settings-head">
        <h2>{title}</h2>
        {lead ? <p>{lead}</p> : null}
      </header>
      {children}
    </>
  );
}

export function CardLabel({ label, note, problem }: { label: ReactNode; note?: ReactNode; problem?: ReactNode }) {
  const hasProblem = problem != null && problem !== '';
  const line = hasProblem ? problem : note;
  return (
    // Spans, not divs: the label also sits inside whole-row buttons.
    <span className="card-text">
      <span className="card-label">{label}</span>
      {line != null && line !== '' ? (
        <span className={hasProblem ? 'card-note is-problem' : 'card-note'}>{line}</span>
      ) : null}
    </span>
  );
}

const NEXT_KEYS: Record<string, number> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

/**
 * A row of radio buttons that behaves like a native radio group for the
 * keyboard: one tab stop, arrows move to and choose the neighbour.
 */
export function RadioButtons<T>({
  className,
  label,
  value,
  options,
  onChange,
}: {
  className: string;
  label: string;
  value: T;
  options: readonly { value: T; content: ReactNode; label?: string }[];
  onChange: (value: T) => void;
}) {
  const group = useRef<HTMLDivElement>(null);
  const checkedIndex = options.findIndex((o) => o.value === value);
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const step = NEXT_KEYS[e.key];
    if (step === undefined || options.length === 0) return;
    e.preventDefault();
    const from = checkedIndex < 0 ? 0 : checkedIndex;
    const to = (from + step + options.length) % options.length;
    group.current?.querySelectorAll<HTMLButtonElement>('[role="radio"]')[to]?.focus();
    onChange(options[to]!.value);
  };
  return (
    <div ref={group} className={className} role="radiogroup" aria-label={label} onKeyDown={onKeyDown}>
      {options.map((o, i) => (
        <button
          key={i}
          type="button"
          role="radio"
          aria-checked={i === checkedIndex}
          aria-label={o.label}
          title={o.label}
          tabIndex={i === checkedIndex || (checkedIndex < 0 && i === 0) ? 0 : -1}
          onClick={() => onChange(o.value)}
        >
          {o.content}
        </button>
      ))}
    </div>
  );
}

export function Segmented<T>({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: T;
  options: readonly (readonly [T, string])[];
  onChange: (value: T) => void;
}) {
  return (
    <RadioButtons
      className="segmented"
      label={label}
      value={value}
      options={options.map(([v, text]) => ({ value: v, content: text }))}
      onChange={onChange}
    />
  );
}

export function ActionRow({
  label,
  note,
  problem,
  action,
}: {
  label: string;
  note?: string;
  problem?: string | null;
  action: () => void;
}) {
  return (
    <button type="button" className="card-row is-pressable" onClick={action}>
      <CardLabel label={label} note={note} problem={problem} />
      <Icon name="arrow" size={14} />
    </button>
  );
}
