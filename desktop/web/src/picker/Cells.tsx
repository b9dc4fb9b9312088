// The grid's cells: the group view drawn as markup, a search's answer as elements kept from
// answer to answer, and the placeholders while asking.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { itemNames } from '../lib/emoji';
import { Icon } from '../widgets';
import {
  COLUMNS,
  RESULT_KINDS,
  sectionStart,
  type PickerItem,
  type PickerSection,
  type ResultKind,
  type SuggestionState,
} from './model';

/** Which of the grid's two views a cell belongs to: the groups, or a search's answer. */
export type View = 'browse' | 'search';

/**
 * The id of a cell at flat position `pos` of `sections`, for scrolling it into view. A group
 * cell's id names its section and its place there, not its flat position: a copy that adds a
 * frequent emoji moves every position, and ids made from positions would then redraw every
 * cell of the catalog, each a change that assistive technology hears of. A search answer
 * gives its selected cell an id of its own (`answer` counts them); its other cells have no
 * id, so a cell kept from one answer to the next is not touched at all.
 */
export function cellId(view: View, answer: number, sections: readonly PickerSection[], pos: number): string | null {
  if (view === 'search') return `cell-search${answer}-${pos}`;
  let offset = 0;
  for (const section of sections) {
    if (pos < offset + section.items.length) return groupCellId(section.id, pos - offset);
    offset += section.items.length;
  }
  return null;
}
const BROWSE = 'cell-browse-';
const groupCellId = (section: string, index: number) => `${BROWSE}${section}~${index}`;

/** The flat position of a cell of either view, found from the element. */
export function cellPos(cell: Element, sections: readonly PickerSection[]): number | null {
  if (cell.id.startsWith(BROWSE)) {
    const name = cell.id.slice(BROWSE.length);
    const cut = name.lastIndexOf('~');
    const start = sectionStart(sections, name.slice(0, cut));
    return start === null ? null : start + Number(name.slice(cut + 1));
  }
  // An answer's cells, in the order of the flat list: its sections one after another.
  const grid = cell.closest('.picker-grid');
  const at = grid ? Array.prototype.indexOf.call(grid.querySelectorAll(RESULT_CELLS), cell) : -1;
  return at >= 0 ? at : null;
}
const RESULT_CELLS = '.is-result .cell:not(.is-spare)';

/**
 * The attribute that marks the selected cell. Not aria-selected: Orca 43 makes a selected
 * cell of a WebKitGTK listbox its point of focus, where its web navigation takes the next
 * letter typed as a command; the shell tells readers of the selection instead.
 */
export const SELECTED = 'data-selected';

export type Spell = (item: PickerItem) => string;

interface SectionsProps {
  sections: PickerSection[];
  /** Flat position of the selected item; -1 for none. */
  current: number;
  spell: Spell;
}

interface SectionProps {
  section: PickerSection;
  /** Flat position of the section's first item. */
  first: number;
  /** Index of the selected item within this section (may lie outside it). */
  selected: number;
  spell: Spell;
}

/** Each section with the flat position of its first item. */
function placed(sections: readonly PickerSection[], current: number) {
  let offset = 0;
  return sections.map((section) => {
    const first = offset;
    offset += section.items.length;
    return { key: section.id, section, first, selected: current - first };
  });
}

/** The group view: every emoji of the catalog, kept while a search shows. */
export function GroupSections({ sections, current, spell }: SectionsProps) {
  return placed(sections, current).map(({ key, ...at }) => <GroupSection key={key} {...at} spell={spell} />);
}

// Memoised so that moving the selection re-renders only the sections it leaves and enters.
const GroupSection = memo(function GroupSection({ section, selected, spell }: SectionProps) {
  // The cells as markup: the group view draws about 1,900 of them, and the browser's
  // parser makes them several times faster than an element per cell through React.
  // Clicks and pointer moves are handled on the grid, so the cells need no handlers. The
  // markup does not depend on where the section starts, so a section before it that grows
  // leaves it alone.
  const html = useMemo(() => groupMarkup(section, spell), [section, spell]);
  // The selection is marked on the element, so the markup stays the same when it moves. It
  // is marked for the eye only (see SELECTED).
  useLayoutEffect(() => {
    const inside = selected >= 0 && selected < section.items.length;
    const cell = inside ? document.getElementById(groupCellId(section.id, selected)) : null;
    cell?.setAttribute(SELECTED, '');
    return () => cell?.removeAttribute(SELECTED);
  }, [html, selected, section]);
  return (
    <section className="picker-section" id={section.id} style={{ containIntrinsicHeight: `auto ${sectionHeight(section)}px` }}>
      <SectionTitle section={section} />
      <div className="cells" dangerouslySetInnerHTML={{ __html: html }} />
    </section>
  );
}, sameSection);

interface ResultSectionsProps extends SectionsProps {
  /** Which answer of the search these are; keeps cell ids apart (see cellId). */
  answer: number;
}

/**
 * A search answer's sections, one of each kind, in place from the start and hidden while they
 * have nothing to show. A screen reader hears of every cell WebKit adds to the list or drops
 * from it, and Orca 43 takes ~20 ms for each, and stops speaking what is not its point of focus
 * (the spoken selection among it) while such news piles up: an answer that replaced its cells
 * kept it busy for seconds after each letter typed. So the cells are kept by place, and never
 * dropped: the next answer gives the cells it shares places with a new emoji and name, and
 * hides the ones it has fewer of; a section whose answer has more makes the cells it lacks,
 * which then stay. Neither a new name nor a hidden cell is news to WebKit's accessibility
 * tree, and a cell made hidden and shown a frame later is not either. So a letter typed tells
 * a reader of no cell at all; it reads the list as it is when it goes there. The cells are
 * few (the matches, at most 96, and the suggestions), so each section is one grid, without
 * blocks.
 */
export function ResultSections({ answer, sections, current, spell }: ResultSectionsProps) {
  let first = 0;
  return RESULT_KINDS.map((kind) => {
    const items = sections.find((s) => s.id === kind.id)?.items ?? NONE;
    const at = first;
    first += items.length;
    return (
      <ResultSection key={kind.id} kind={kind} items={items} answer={answer} selected={current - at} first={at} spell={spell} />
    );
  });
}

const NONE: PickerItem[] = [];

interface ResultSectionProps {
  kind: ResultKind;
  items: PickerItem[];
  answer: number;
  /** Flat position of the section's first item. */
  first: number;
  /** Index of the selected item within this section (may lie outside it). */
  selected: number;
  spell: Spell;
}

const ResultSection = memo(function ResultSection({ kind, items, answer, first, selected, spell }: ResultSectionProps) {
  // What each cell showed last: a hidden cell keeps it, and is not drawn again.
  const shown = useRef<PickerItem[]>([]);
  for (let i = 0; i < items.length; i++) shown.current[i] = items[i];
  const made = shown.current.length;
  // Cells made so far that readers may know of: new cells stay hidden until a frame has
  // passed, so that WebKit makes their accessible objects hidden, and says nothing of them.
  const [told, setTold] = useState(0);
  useEffect(() => {
    if (told >= made) return;
    let frame = requestAnimationFrame(() => (frame = requestAnimationFrame(() => setTold(made))));
    return () => cancelAnimationFrame(frame);
  }, [made, told]);
  const away = items.length === 0;
  return (
    <section
      className={away ? 'picker-section is-result is-away' : 'picker-section is-result'}
      id={kind.id}
      aria-hidden={away || undefined}
    >
      <SectionTitle section={kind} />
      <div className={kind.wide ? 'combos' : 'cells is-whole'}>
        {shown.current.map((item, i) => (
          <ResultCell
            key={i}
            item={item}
            wide={kind.wide}
            id={i === selected ? cellId('search', answer, [], first + i)! : undefined}
            spare={i >= items.length}
            told={i < told}
            spell={spell}
          />
        ))}
      </div>
    </section>
  );
}, sameResults);

function sameResults(a: ResultSectionProps, b: ResultSectionProps) {
  return (
    a.items === b.items &&
    a.answer === b.answer &&
    a.first === b.first &&
    a.spell === b.spell &&
    sameSelection(a.selected, a.items.length, b.selected, b.items.length)
  );
}

interface ResultCellProps {
  item: PickerItem;
  wide: boolean;
  /** Set on the selected cell alone (see cellId). */
  id: string | undefined;
  /** Beyond the answer: hidden, and keeps what it showed. */
  spare: boolean;
  /** Readers may know of it (see ResultSection). */
  told: boolean;
  spell: Spell;
}

// A cell whose place holds the same emoji in the next answer is not drawn again: each answer
// makes new items, but an item's key names its emoji.
const ResultCell = memo(
  function ResultCell({ item, wide, id, spare, told, spell }: ResultCellProps) {
    return (
      <button
        role="option"
        tabIndex={-1}
        {...(id !== undefined && { [SELECTED]: '' })}
        className={`${wide ? 'cell combo' : 'cell'}${spare ? ' is-spare' : ''}`}
        id={id}
        aria-label={cellName(item)}
        aria-hidden={spare || !told || undefined}
      >
        {spell(item)}
      </button>
    );
  },
  (a, b) =>
    a.item.key === b.item.key && a.wide === b.wide && a.id === b.id && a.spare === b.spare && a.told === b.told && a.spell === b.spell,
);

function sameSection(a: SectionProps, b: SectionProps) {
  return (
    a.section === b.section &&
    a.first === b.first &&
    a.spell === b.spell &&
    sameSelection(a.selected, a.section.items.length, b.selected, b.section.items.length)
  );
}

/** Whether a section's selection draws the same: the same cell, or none of its own either time. */
function sameSelection(a: number, aCount: number, b: number, bCount: number) {
  const inside = (selected: number, count: number) => selected >= 0 && selected < count;
  return a === b || (!inside(a, aCount) && !inside(b, bCount));
}

function SectionTitle({ section }: { section: Pick<PickerSection, 'title' | 'marked'> }) {
  return (
    // Named outright: the text of a section that is not laid out has no name to read.
    <h2 className={section.marked ? 'picker-title is-marked' : 'picker-title'} aria-label={section.title}>
      {section.marked && <Icon name="spark" size={12} />}
      {section.title}
    </h2>
  );
}

/** What a cell is called: its emoji's name, or the names of a combination's emoji. */
export const cellName = (item: PickerItem) => (item.parts.length === 1 ? item.parts[0].n : itemNames(item));

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
const escape = (text: string) => text.replace(/[&<>"]/g, (ch) => ESCAPES[ch]);

// Rows of cells per block; each block is laid out only near the view (see the style sheet).
const BLOCK_ROWS = 8;

// As few attributes as the cells need: the parser's time grows with them. No `type`: the
// picker has no form for a button to submit.
function groupMarkup(section: PickerSection, spell: Spell): string {
  const { items } = section;
  const open = '<button role="option" tabindex="-1" class="cell"';
  const block = BLOCK_ROWS * COLUMNS;
  let html = '';
  for (let i = 0; i < items.length; i++) {
    if (i % block === 0) {
      if (i > 0) html += '</div>';
      html += `<div class="cells-block rows-${Math.ceil(Math.min(block, items.length - i) / COLUMNS)}">`;
    }
    const item = items[i];
    html += `${open} id="${groupCellId(section.id, i)}" aria-label="${escape(cellName(item))}">${escape(spell(item))}</button>`;
  }
  if (items.length > 0) html += '</div>';
  return html;
}

// The height the section will have once drawn: the browser skips laying out sections
// out of view, and this keeps the scroll height (and tab jumps) exact meanwhile.
const sectionHeight = (s: PickerSection) => TITLE_HEIGHT + Math.ceil(s.items.length / COLUMNS) * CELL_HEIGHT;
const TITLE_HEIGHT = 30;
const CELL_HEIGHT = 40;

export function PendingSuggestions({ suggestion, onOpenSettings }: { suggestion: SuggestionState; onOpenSettings: () => void }) {
  return (
    <section className="picker-section" id="suggested">
      <h2 className="picker-title is-marked">
        <Icon name="spark" size={12} />
        Suggested
      </h2>
      {suggestion.state === 'failed' ? (
        <p className="picker-problem">
          {suggestion.problem.message}{' '}
          <button type="button" className="link" onClick={onOpenSettings}>
            Open settings
          </button>
        </p>
      ) : (
        <div className="cells is-waiting" aria-label="Asking for suggestions">
          {Array.from({ length: COLUMNS }, (_, i) => (
            <span key={i} className="cell-ghost" />
          ))}
        </div>
      )}
    </section>
  );
}
