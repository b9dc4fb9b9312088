import { useId, type ReactNode } from 'react';
import { Icon, RadioButtons, type RadioButtonsProps } from './shared';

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

export type RowText = ReturnType<typeof useRowText>;

/** Ids for a row's label and note, so that the row's controls can point at them. */
function useRowText() {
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

/**
 * A row of a card: its label, the note under it (or a problem in the note's place), and
 * the row's controls, which get the ids of both to point at.
 */
export function CardRow({
  label,
  note,
  problem,
  children,
}: {
  label: ReactNode;
  note?: ReactNode;
  problem?: ReactNode;
  children: (ids: RowText) => ReactNode;
}) {
  const ids = useRowText();
  return (
    <div className="card-row">
      <CardLabel ids={ids} label={label} note={note} problem={problem} />
      {children(ids)}
    </div>
  );
}

/** A row whose one control is a choice, named like the row and described by its note. */
export function ChoiceRow<T>({
  label,
  note,
  className = 'segmented',
  ...choice
}: { note: ReactNode } & Omit<RadioButtonsProps<T>, 'className' | 'describedBy'> & { className?: string }) {
  return (
    <CardRow label={label} note={note}>
      {(ids) => <RadioButtons className={className} label={label} describedBy={ids.note} {...choice} />}
    </CardRow>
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
