import { useId, useRef, type KeyboardEvent, type ReactNode } from 'react';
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

/** Ids for a row's label and note, so that the row's controls can point at them. */
export function useRowText() {
  const id = useId();
  return { label: `${id}label`, note: `${id}note`, both: `${id}label ${id}note` };
}

export function CardLabel({
  label,
  note,
  problem,
  ids,
}: {
  label: ReactNode;
  note?: ReactNode;
  problem?: ReactNode;
  ids?: { label: string; note: string };
}) {
  const hasProblem = problem != null && problem !== '';
  const line = hasProblem ? problem : note;
  return (
    // Spans, not divs: the label also sits inside whole-row buttons. Paragraph roles: the
    // text of plain spans in a row is left out of the accessibility tree.
    <span className="card-text">
      <span className="card-label" role="paragraph" id={ids?.label}>
        {label}
      </span>
      {line != null && line !== '' ? (
        <span className={hasProblem ? 'card-note is-problem' : 'card-note'} role="paragraph" id={ids?.note}>
          {line}
        </span>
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
  describedBy,
}: {
  className: string;
  label: string;
  value: T;
  options: readonly { value: T; content: ReactNode; label?: string }[];
  onChange: (value: T) => void;
  describedBy?: string;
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
    <div
      ref={group}
      className={className}
      role="radiogroup"
      aria-label={label}
      aria-describedby={describedBy}
      onKeyDown={onKeyDown}
    >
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
  describedBy,
}: {
  label: string;
  value: T;
  options: readonly (readonly [T, string])[];
  onChange: (value: T) => void;
  describedBy?: string;
}) {
  return (
    <RadioButtons
      className="segmented"
      label={label}
      describedBy={describedBy}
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
