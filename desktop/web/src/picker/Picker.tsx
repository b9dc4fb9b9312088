import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { KeyboardEvent, MouseEvent } from 'react';
import type { App, Catalog, CopyWhat, Model } from '../shell/types';
import { codepointText, itemNames, tonedGlyph } from '../lib/emoji';
import { fireAndForget } from '../lib/problems';
import { Hint, Icon, TONE_HANDS, TONE_NAMES } from '../widgets';
import { clickWhat, keyAction } from './keys';
import {
  COLUMNS,
  COPIED_TIME,
  GROUP_ICONS,
  browseSections,
  buildRows,
  clampSelection,
  entryMap,
  flatten,
  groupSections,
  moveSideways,
  moveVertical,
  searchSections,
  sectionStart,
  type PickerItem,
  type PickerSection,
  type SuggestionState,
} from './model';
import { useSearch } from './useSearch';

/** The view state a page address may stage (the preview's scenes). */
export interface PickerStart {
  query: string;
  selection: number;
  tonesOpen: boolean;
  copied: string | null;
}

export const FRESH_START: PickerStart = { query: '', selection: 0, tonesOpen: false, copied: null };

export function readStart(search: string): PickerStart {
  const params = new URLSearchParams(search);
  const select = Number(params.get('select'));
  return {
    query: params.get('q') ?? '',
    selection: Number.isInteger(select) && select > 0 ? select : 0,
    tonesOpen: params.has('tones'),
    copied: params.has('copied') ? '🎉' : null,
  };
}

export interface PickerProps {
  app: App;
  model: Model;
  catalog: Catalog;
  start?: PickerStart;
}

/** Drag handle for the borderless window; the desktop layer looks for this attribute. */
const DRAG = { 'data-glyfo-drag-region': '' };

export function Picker({ app, model, catalog, start = FRESH_START }: PickerProps) {
  const { settings } = model;
  const provider = settings.provider;
  const hasKey = provider !== null && model.providers.some((p) => p.id === provider && p.keyHint !== null);

  const [query, setQuery] = useState(start.query);
  const [selection, setSelection] = useState(start.selection);
  const [tonesOpen, setTonesOpen] = useState(start.tonesOpen);
  const [copied, setCopied] = useState<string | null>(start.copied);
  // What was copied last in this visit, for the announcement: it outlasts the flash, so a
  // reader that comes to it late still finds it.
  const [copyNote, setCopyNote] = useState<string | null>(start.copied);
  const [visit, setVisit] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  const grid = useRef<HTMLDivElement>(null);

  const { matches, suggestion, searching, answered } = useSearch(app, query, provider);
  // Until the first answer of a search the view stays as it was: otherwise the first letter
  // would draw "No emoji for …" and put the groups away for a frame, then draw the matches.
  // The keys already work on the (empty) search list meanwhile.
  const showsSearch = searching && answered;

  // The selection is a position: a new query or suggestion state starts it over.
  const [seen, setSeen] = useState({ query, state: suggestion.state });
  if (seen.query !== query || seen.state !== suggestion.state) {
    setSeen({ query, state: suggestion.state });
    setSelection(0);
    setCopyNote(null);
  }

  const map = useMemo(() => entryMap(catalog), [catalog]);
  // The group view stays mounted (hidden) while searching: about 1,900 cells would
  // otherwise be torn down at the first letter and built again at every return to a blank query.
  // The groups keep their section records across models: each new model (one comes after
  // every copy) then redraws only the frequent cells, unless their count moves every position.
  const groups = useMemo(() => groupSections(catalog), [catalog]);
  const browse = useMemo(
    () => browseSections(catalog, map, model.frequent, groups),
    [catalog, map, model.frequent, groups],
  );
  const found = useMemo(
    () => (searching ? searchSections(map, matches, suggestion) : []),
    [searching, map, matches, suggestion],
  );
  const sections = searching ? found : browse;
  // The selection goes along to the group a tab shows, so that the keys go on from what is
  // on screen and Enter never copies an emoji scrolled out of sight. Tabs act only while
  // the groups show.
  const showGroup = useCallback(
    (id: string) => {
      const at = sectionStart(browse, id);
      if (at !== null) setSelection(at);
    },
    [browse],
  );
  // Each answer draws cells with ids of their own, so the field's active descendant changes
  // with every answer, even when the selection stays first: assistive technology then reads
  // the new selection, as it does after an arrow key.
  const answers = useRef(0);
  const searchView = useMemo(() => `s${++answers.current}`, [found]);
  const view = searching ? searchView : 'b';
  const flat = useMemo(() => flatten(sections), [sections]);
  const rows = useMemo(() => buildRows(sections), [sections]);
  const tone = settings.skinTone;
  // Called for every cell when the cells are drawn: most items are one emoji, spelled without a list.
  const spell = useCallback(
    (item: PickerItem) =>
      item.parts.length === 1 ? tonedGlyph(item.parts[0], tone) : item.parts.map((p) => tonedGlyph(p, tone)).join(''),
    [tone],
  );

  const current = flat.length ? clampSelection(selection, flat.length) : -1;
  const selected = current >= 0 ? flat[current] : null;

  useEffect(() => {
    field.current?.focus();
  }, []);

  // Whether the grid is scrolled off its top, as its scroll events last told: read from the
  // grid itself it would cost a layout.
  const scrolled = useRef(false);

  // In the frame's own update, where the layout is due anyway: called at once, it would force
  // a layout inside the task that renders a search's answer, before that frame is drawn. The
  // first cell of a grid at its top is in view already: every answer while typing starts there,
  // and asks for no layout at all.
  useEffect(() => {
    if (current <= 0 && !scrolled.current) return;
    const id = cellId(view, current);
    const frame = requestAnimationFrame(() =>
      document.getElementById(id)?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' }),
    );
    return () => cancelAnimationFrame(frame);
  }, [view, current, sections]);

  // Pointed at only once the cell is in the document: set in the same commit that inserts an
  // answer's cells, the attribute would name a cell that is not there yet, and WebKit says
  // nothing about it.
  const pointed = current >= 0 ? cellId(view, current) : null;
  useLayoutEffect(() => {
    if (pointed) field.current?.setAttribute('aria-activedescendant', pointed);
    else field.current?.removeAttribute('aria-activedescendant');
  }, [pointed]);

  useEffect(
    () =>
      app.onShown((input) => {
        setQuery(input ? input.text : '');
        setSelection(0);
        setTonesOpen(false);
        setCopied(null);
        setCopyNote(null);
        setVisit((v) => v + 1);
        if (grid.current) grid.current.scrollTop = 0;
        // The field kept the focus while the window was hidden, so focusing it again would
        // tell nobody; leaving it first makes the focus arrive, and a screen reader say so.
        field.current?.blur();
        field.current?.focus();
      }),
    [app],
  );

  const copy = (item: PickerItem | null, what: CopyWhat) => {
    if (!item) return;
    const closeAfter = settings.closeAfterCopy;
    app.copy(spell(item), what).then(
      (text) => {
        setCopied(text);
        setCopyNote(text);
        setTimeout(() => {
          setCopied(null);
          if (closeAfter) fireAndForget(app.hidePicker());
        }, COPIED_TIME);
      },
      () => {},
    );
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    // Keys that confirm or cancel an input method's composition belong to it.
    if (event.nativeEvent.isComposing) return;
    const target = event.target as HTMLElement;
    const inField = target === field.current;
    const action = keyAction(
      {
        key: event.key,
        metaKey: event.metaKey,
        altKey: event.altKey,
        inField,
        fieldValue: field.current?.value ?? '',
        caret: inField ? (field.current?.selectionStart ?? null) : null,
      },
      { tonesOpen, query, selection, enterCopies: settings.enterCopies },
    );
    if (!action) return;
    event.preventDefault();
    switch (action.type) {
      case 'closeTones':
        return setTonesOpen(false);
      case 'hide':
        return void fireAndForget(app.hidePicker());
      case 'clear':
        return setQuery('');
      case 'copy':
        return copy(selected, action.what);
      case 'vertical':
        return setSelection((s) => moveVertical(rows, s, action.d, flat.length));
      case 'sideways':
        return setSelection((s) => moveSideways(s, action.d, flat.length));
      case 'openSettings':
        return void fireAndForget(app.openSettings());
      case 'quit':
        return void fireAndForget(app.quit());
    }
  };

  const cellAt = (event: MouseEvent): number | null => {
    const cell = (event.target as HTMLElement).closest<HTMLElement>('[role="option"]');
    return cell ? cellPos(cell.id) : null;
  };
  const onGridMove = (event: MouseEvent) => {
    const pos = cellAt(event);
    if (pos !== null && pos !== current) setSelection(pos);
  };
  // Clicks below the search bar keep the focus in the field, so typing and the
  // keys go on working after a click on a cell, a tab or the footer.
  const onPress = (event: MouseEvent) => {
    const target = event.target as HTMLElement;
    if (!target.closest('.picker-search')) event.preventDefault();
    // A press anywhere but on the popover or its button puts the popover away.
    if (tonesOpen && !target.closest('.tones, .tone-button')) setTonesOpen(false);
  };
  const onGridClick = (event: MouseEvent) => {
    const pos = cellAt(event);
    if (pos !== null) copy(flat[pos], clickWhat(event.metaKey, event.altKey));
  };

  const chooseTone = (index: number) => {
    setTonesOpen(false);
    fireAndForget(app.setSettings({ ...settings, skinTone: index }));
    field.current?.focus();
  };

  const news = model.update.state === 'available';
  const newsLabel = `Version ${model.update.version ?? ''} is out`;
  const blank = query.trim() === '';

  let footer;
  if ((!provider || !hasKey) && blank && model.frequent.length === 0) {
    footer = (
      <div className="picker-foot">
        <button type="button" className="link" onClick={() => fireAndForget(app.openSettings('ai'))}>
          Add an API key for suggestions
        </button>
        <span className="space" />
        <Hint keys={['Enter']} label="Copy" />
      </div>
    );
  } else if (selected && spell(selected) !== '') {
    footer = (
      <Detail
        item={selected}
        spelling={spell(selected)}
        copied={copied}
        enterCopies={settings.enterCopies}
        tone={tone}
        tonesOpen={tonesOpen}
        onToggleTones={() => setTonesOpen((open) => !open)}
        onTone={chooseTone}
      />
    );
  } else {
    footer = (
      <div className="picker-foot">
        <span className="muted">{copied !== null ? `Copied ${copied}` : 'Nothing selected'}</span>
        <span className="space" />
        <Hint keys={['Esc']} label={query === '' ? 'Close' : 'Clear'} />
      </div>
    );
  }

  const noMatch = showsSearch && flat.length === 0 && suggestion.state !== 'asking';
  // Present before anything is said: a live region that appears with its text is not read.
  const announcement = copyNote !== null ? `Copied ${copyNote}` : noMatch ? `No emoji for “${query.trim()}”` : '';

  return (
    <div className="picker" onKeyDown={onKeyDown} onMouseDown={onPress}>
      <div className="picker-search" {...DRAG}>
        <Icon name="search" />
        <input
          ref={field}
          type="text"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
          placeholder="Emoji, words or a sentence"
          aria-label="Find emoji"
          // The focus stays here; assistive technology follows the selected cell.
          aria-controls="picker-grid"
          spellCheck={false}
          autoComplete="off"
          autoCorrect="off"
          autoCapitalize="off"
        />
        <button
          type="button"
          className={news ? 'icon-button has-news' : 'icon-button'}
          aria-label={news ? newsLabel : 'Settings'}
          title={news ? newsLabel : 'Settings  Super+,'}
          onClick={() => fireAndForget(news ? app.openSettings('about') : app.openSettings())}
        >
          <Icon name="gear" />
        </button>
      </div>
      <div
        className="picker-grid"
        id="picker-grid"
        ref={grid}
        role="listbox"
        aria-label="Emoji"
        onMouseMove={onGridMove}
        onClick={onGridClick}
        onScroll={(event) => (scrolled.current = event.currentTarget.scrollTop > 0)}
      >
        {/* Put away, not hidden: display: none would drop the boxes of every cell, and the
            return to a blank query would build them all again. */}
        <div className={showsSearch ? 'picker-view is-away' : 'picker-view'} aria-hidden={showsSearch || undefined}>
          <Sections view="b" sections={browse} current={searching ? -1 : current} spell={spell} />
        </div>
        {showsSearch && provider && (suggestion.state === 'asking' || suggestion.state === 'failed') && (
          <PendingSuggestions suggestion={suggestion} onOpenSettings={() => fireAndForget(app.openSettings('ai'))} />
        )}
        {showsSearch && <Sections view={searchView} sections={found} current={current} spell={spell} />}
        {noMatch && (
          <div className="picker-empty">
            <p>No emoji for “{query.trim()}”</p>
            <p className="muted">{provider ? 'Try other words.' : 'With an AI provider, sentences find emoji too.'}</p>
          </div>
        )}
      </div>
      {/* Kept while a search shows, so its start and end neither build nor drop the tabs. */}
      <Tabs
        catalog={catalog}
        hasFrequent={model.frequent.length > 0}
        grid={grid}
        away={showsSearch}
        onShow={showGroup}
      />
      {footer}
      {/* WebKit tells of objects added to a live region, not of changed text, so each
          announcement is a new paragraph. And it tells only of regions a reader has been
          told of: the region comes anew with every showing, so that a reader started since
          hears of it. */}
      <div key={visit} className="sr-only" role="status" aria-live="polite">
        <p key={announcement}>{announcement}</p>
      </div>
    </div>
  );
}

function PendingSuggestions({ suggestion, onOpenSettings }: { suggestion: SuggestionState; onOpenSettings: () => void }) {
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

const cellId = (view: string, pos: number) => `cell-${view}-${pos}`;
/** The flat position in a cell's id: "cell-", the view's key, "-", the position. */
const cellPos = (id: string) => Number(id.slice(id.lastIndexOf('-') + 1));

function Sections({ view, sections, current, spell }: { view: string; sections: PickerSection[]; current: number; spell: (item: PickerItem) => string }) {
  let offset = 0;
  return sections.map((s) => {
    const first = offset;
    offset += s.items.length;
    return <Section key={s.id} view={view} section={s} first={first} selected={current - first} spell={spell} />;
  });
}

interface SectionProps {
  /** Which of the two views the section belongs to; keeps cell ids apart. */
  view: string;
  section: PickerSection;
  /** Flat position of the section's first item. */
  first: number;
  /** Index of the selected item within this section (may lie outside it). */
  selected: number;
  spell: (item: PickerItem) => string;
}

// Memoised so that moving the selection re-renders only the sections it leaves and enters.
const Section = memo(
  function Section({ view, section, first, selected, spell }: SectionProps) {
    // The cells as markup: the blank query draws about 1,900 of them, and the browser's
    // parser makes them several times faster than an element per cell through React.
    // Clicks and pointer moves are handled on the grid, so the cells need no handlers.
    const html = useMemo(() => cellsMarkup(view, section, first, spell), [view, section, first, spell]);
    // The selection is marked on the element, so the markup stays the same when it moves.
    useLayoutEffect(() => {
      const inside = selected >= 0 && selected < section.items.length;
      const cell = inside ? document.getElementById(cellId(view, first + selected)) : null;
      cell?.setAttribute('aria-selected', 'true');
      return () => cell?.setAttribute('aria-selected', 'false');
    }, [html, view, first, selected, section]);
    return (
      <section className="picker-section" id={section.id} style={{ containIntrinsicHeight: `auto ${sectionHeight(section)}px` }}>
        {/* Named outright: the text of a section that is not laid out has no name to read. */}
        <h2 className={section.marked ? 'picker-title is-marked' : 'picker-title'} aria-label={section.title}>
          {section.marked && <Icon name="spark" size={12} />}
          {section.title}
        </h2>
        <div className={section.wide ? 'combos' : 'cells'} dangerouslySetInnerHTML={{ __html: html }} />
      </section>
    );
  },
  (a, b) =>
    a.view === b.view &&
    a.section === b.section &&
    a.first === b.first &&
    a.spell === b.spell &&
    (a.selected === b.selected || (!inSection(a) && !inSection(b))),
);

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
const escape = (text: string) => text.replace(/[&<>"]/g, (ch) => ESCAPES[ch]);

// Rows of cells per block; each block is laid out only near the view (see the style sheet).
const BLOCK_ROWS = 8;

// As few attributes as the cells need: the parser's time grows with them. No `type`: the
// picker has no form for a button to submit.
function cellsMarkup(view: string, section: PickerSection, first: number, spell: (item: PickerItem) => string): string {
  const { items, wide } = section;
  const open = `<button role="option" tabindex="-1" aria-selected="false" class="${wide ? 'cell combo' : 'cell'}"`;
  const block = wide ? items.length : BLOCK_ROWS * COLUMNS;
  let html = '';
  for (let i = 0; i < items.length; i++) {
    if (!wide && i % block === 0) {
      if (i > 0) html += '</div>';
      html += `<div class="cells-block rows-${Math.ceil(Math.min(block, items.length - i) / COLUMNS)}">`;
    }
    const item = items[i];
    const names = item.parts.length === 1 ? item.parts[0].n : itemNames(item);
    html += `${open} id="${cellId(view, first + i)}" aria-label="${escape(names)}">${escape(spell(item))}</button>`;
  }
  if (!wide && items.length > 0) html += '</div>';
  return html;
}

// The height the section will have once drawn: the browser skips laying out sections
// out of view, and this keeps the scroll height (and tab jumps) exact meanwhile.
const sectionHeight = (s: PickerSection) => TITLE_HEIGHT + (s.wide ? 1 : Math.ceil(s.items.length / COLUMNS)) * CELL_HEIGHT;
const TITLE_HEIGHT = 30;
const CELL_HEIGHT = 40;

const inSection = (p: SectionProps) => p.selected >= 0 && p.selected < p.section.items.length;

interface TabsProps {
  catalog: Catalog;
  hasFrequent: boolean;
  grid: React.RefObject<HTMLDivElement | null>;
  away: boolean;
  onShow: (sectionId: string) => void;
}

const Tabs = memo(function Tabs({ catalog, hasFrequent, grid, away, onShow }: TabsProps) {
  // The section's own title leads it, so it goes to the very top: with the grid's
  // title inset the previous group's title would stand above it.
  const show = (id: string) => {
    const section = grid.current?.querySelector<HTMLElement>(`#${id}`);
    if (section && grid.current) grid.current.scrollTop = section.offsetTop;
    onShow(id);
  };
  return (
    <nav className="picker-tabs" aria-label="Groups" hidden={away}>
      {hasFrequent && <GroupTab label="Frequently used" icon="clock" onClick={() => show('frequent')} />}
      {catalog.groups.map((group) => (
        <GroupTab
          key={group.id}
          label={group.name}
          icon={GROUP_ICONS[group.id as keyof typeof GROUP_ICONS] ?? 'symbols'}
          onClick={() => show(`group-${group.id}`)}
        />
      ))}
    </nav>
  );
});

function GroupTab({ label, icon, onClick }: { label: string; icon: React.ComponentProps<typeof Icon>['name']; onClick: () => void }) {
  return (
    <button
      type="button"
      className="picker-tab"
      tabIndex={-1}
      aria-label={label}
      title={label}
      onClick={onClick}
    >
      <Icon name={icon} />
    </button>
  );
}

interface DetailProps {
  item: PickerItem;
  spelling: string;
  copied: string | null;
  enterCopies: Model['settings']['enterCopies'];
  tone: number;
  tonesOpen: boolean;
  onToggleTones: () => void;
  onTone: (index: number) => void;
}

function Detail({ item, spelling, copied, enterCopies, tone, tonesOpen, onToggleTones, onTone }: DetailProps) {
  const combo = item.parts.length > 1;
  const shortcodes = item.parts.every((p) => p.s.length > 0) ? item.parts.map((p) => `:${p.s[0]}:`).join('') : null;
  const enterLabel = enterCopies === 'emoji' ? 'Emoji' : 'Code';
  const otherLabel = enterCopies === 'emoji' ? 'Code' : 'Emoji';
  return (
    <div className="picker-detail">
      <span className={combo ? 'detail-glyph is-combo' : 'detail-glyph'}>{spelling}</span>
      <div className="detail-text">
        <div className="detail-name">{copied !== null ? `Copied ${copied}` : itemNames(item)}</div>
        <div className="detail-codes">
          {shortcodes !== null && <code>{shortcodes}</code>}
          {!combo && <code>{codepointText(spelling)}</code>}
        </div>
      </div>
      <div className="detail-keys">
        <Hint keys={['Enter']} label={enterLabel} />
        <Hint keys={['Super', 'Enter']} label={otherLabel} />
      </div>
      <button
        type="button"
        className="tone-button"
        aria-label="Skin tone"
        title="Skin tone"
        aria-expanded={tonesOpen}
        onClick={onToggleTones}
      >
        {TONE_HANDS[tone] ?? TONE_HANDS[0]}
      </button>
      {tonesOpen && (
        <div className="tones" role="radiogroup" aria-label="Skin tone">
          {TONE_HANDS.map((hand, index) => (
            <button
              key={index}
              type="button"
              role="radio"
              aria-checked={index === tone}
              aria-label={TONE_NAMES[index]}
              title={TONE_NAMES[index]}
              onClick={() => onTone(index)}
            >
              {hand}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
