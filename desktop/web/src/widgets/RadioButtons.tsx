import { useRef, type KeyboardEvent, type ReactNode } from 'react';

export interface RadioOption<T> {
  value: T;
  content: ReactNode;
  /** The spoken name and tooltip, where the content says too little (an emoji). */
  label?: string;
}

export interface RadioButtonsProps<T> {
  className: string;
  label: string;
  value: T;
  options: readonly RadioOption<T>[];
  onChange: (value: T) => void;
  describedBy?: string;
}

const NEXT_KEYS: Record<string, number> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

/**
 * A row of radio buttons that behaves like a native radio group for the
 * keyboard: one tab stop, arrows move to and choose the neighbour.
 */
export function RadioButtons<T>({ className, label, value, options, onChange, describedBy }: RadioButtonsProps<T>) {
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
