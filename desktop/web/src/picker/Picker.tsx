import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { ClipboardEvent, KeyboardEvent, MouseEvent } from 'react';
import type { App, Catalog, PageModel } from '../shell/types';
import { tonedGlyph } from '../lib/emoji';
import { fireAndForget } from '../lib/problems';
import { Icon } from '../widgets';
import { GroupSections, PendingSuggestions, ResultSections, cellId, cellName, cellPos, type View } from './Cells';
import { Footer } from './Footer';
import { clickWhat } from './keys';
import {
  browseSections,
  buildRows,
  clampSelection,
  cutQuery,
  cutText,
  entryMap,
  flatten,
  groupSections,
  QUERY_FIELD_LIMIT,
  searchSections,
  sectionStart,
  type PickerItem,
  type PickerSection,
} from './model';
import { Tabs } from './Tabs';
import { useCopy } from './useCopy';
import { usePickerKeys } from './usePickerKeys';
import { useSearch } from './useSearch';

/** The view state a page address may stage (the preview's scenes). */
export interface PickerStart {
  query: string;
  selection: number;
  tonesOpen: boolean;
  copied: string | null;
}

/** How long an answer stands before it is spoken: a word typed speaks its last answer only. */
const ANSWER_SETTLE_MS = 300;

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
  model: PageModel;
  catalog: Catalog;
  start?: PickerStart;
}

const NO_SECTIONS: PickerSection[] = [];

/** Drag handle for the borderless window; the desktop layer looks for this attribute. */
const DRAG = { 'data-glyfo-drag-region': '' };

export function Picker({ app, model, catalog, start = FRESH_START }: PickerProps) {
  const { settings } = model;
  const provider = settings.provider;
  const hasKey = provider !== null && model.providers.some((p) => p.id === provider && p.keyHint !== null);

  const [query, setQuery] = useState(start.query);
  const [selection, setSelection] = useState(start.selection);
  const [tonesOpen, setTonesOpen] = useState(start.tonesOpen);
  const [visit, setVisit] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  const grid = useRef<HTMLDivElement>(null);

  const tone = settings.skinTone;
  // Called for every cell when the cells are drawn: most items are one emoji, spelled without a list.
  const spell = useCallback(
    (item: PickerItem) =>
      item.parts.length === 1 ? tonedGlyph(item.parts[0], tone) : item.parts.map((p) => tonedGlyph(p, tone)).join(''),
    [tone],
  );
  const copies = useCopy(app, spell, settings.closeAfterCopy, start.copied);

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
    copies.forgetNote();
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
  // Counts the search answers drawn, for the cells' ids (see cellId).
  const answers = useRef(0);
  const answer = useMemo(() => ++answers.current, [found]);
  const view: View = searching ? 'search' : 'browse';
  const flat = useMemo(() => flatten(sections), [sections]);
  const rows = useMemo(() => buildRows(sections), [sections]);

  const current = flat.length ? clampSelection(selection, flat.length) : -1;
  const selected = current >= 0 ? flat[current] : null;

  // Every show brings a field of its own (keyed by the visit), focused as it comes: the focus
  // of a field that kept it while the window was hidden would tell nobody, and Orca 43 says
  // nothing of a focus in a WebKitGTK page where its caret was last, as in the field typed in
  // during the visit before.
  useLayoutEffect(() => {
    field.current?.focus();
  }, [visit]);

  // Whether the grid is scrolled off its top, as its scroll events last told: read from the
  // grid itself it would cost a layout.
  const scrolled = useRef(false);

  // In the frame's own update, where the layout is due anyway: called at once, it would force
  // a layout inside the task that renders a search's answer, before that frame is drawn. The
  // first cell of a grid at its top is in view already: every answer while typing starts there,
  // and asks for no layout at all.
  useEffect(() => {
    if (current <= 0 && !scrolled.current) return;
    const id = cellId(view, answer, sections, current);
    if (id === null) return;
    const frame = requestAnimationFrame(() =>
      document.getElementById(id)?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' }),
    );
    return () => cancelAnimationFrame(frame);
  }, [view, answer, current, sections]);

  useEffect(
    () =>
      app.onShown((input) => {
        setQuery(input ? cutQuery(input.text) : '');
        setSelection(0);
        setTonesOpen(false);
        copies.reset();
        setVisit((v) => v + 1);
        acted.current = false;
        lastSaid.current = '';
        if (grid.current) grid.current.scrollTop = 0;
      }),
    // Subscribed once per app: `copies.reset` only sets state.
    [app],
  );

  // Whether the user has acted since the show: only then does the selection speak.
  const acted = useRef(false);
  const keyActions = usePickerKeys({
    app,
    field,
    tonesOpen,
    query,
    selection,
    enterCopies: settings.enterCopies,
    rows,
    count: flat.length,
    setTonesOpen,
    setQuery,
    setSelection,
    copySelected: (what) => copies.copy(selected, what),
  });
  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    acted.current = true;
    keyActions(event);
  };

  const cellAt = (event: MouseEvent): number | null => {
    const cell = (event.target as HTMLElement).closest<HTMLElement>('[role="option"]');
    return cell ? cellPos(cell, sections) : null;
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
    if (pos !== null) copies.copy(flat[pos], clickWhat(event.metaKey, event.altKey));
  };

  // A paste longer than the field takes is cut before the browser has it: WebKit spends
  // seconds on a text of megabytes before the field's maxLength cuts it, and the picker takes
  // no key meanwhile, Escape included.
  const onPaste = (event: ClipboardEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    // A text field drops line breaks from what it is given.
    const text = event.clipboardData.getData('text/plain').replace(/[\r\n]/g, '');
    const start = input.selectionStart ?? input.value.length;
    const end = input.selectionEnd ?? start;
    const room = QUERY_FIELD_LIMIT - (input.value.length - (end - start));
    if (text.length <= room) return;
    event.preventDefault();
    const cut = cutText(text, room);
    // Through the editor, so that the caret and the input event go as for any paste.
    if (cut !== '' && !document.execCommand('insertText', false, cut)) {
      setQuery(cutQuery(input.value.slice(0, start) + cut + input.value.slice(end)));
    }
  };

  const chooseTone = (index: number) => {
    setTonesOpen(false);
    fireAndForget(app.setSettings({ ...settings, skinTone: index }));
    field.current?.focus();
  };

  const news = model.update.state === 'available';
  const newsLabel = `Version ${model.update.version ?? ''} is out`;
  const blank = query.trim() === '';

  const noMatch = showsSearch && flat.length === 0 && suggestion.state !== 'asking';
  const announcement =
    copies.note !== null ? `Copied ${copies.note}` : noMatch ? `No emoji for “${query.trim()}”` : '';
  // Inside the program the screen reader is told by the shell, which it hears wherever its
  // focus is (see the region below for a browser). The field keeps the accessible focus
  // throughout: Orca 43 makes an active descendant in a WebKitGTK page its point of focus, and
  // there a cell, which WebKit never exposes as selectable, turns the next letter typed into a
  // command of Orca's web navigation. So the selection is told too, with its place. While a
  // word is typed only its last answer speaks; a copy speaks at once.
  const said = announcement !== '' ? announcement : selected ? `${cellName(selected)}, ${current + 1} of ${flat.length}` : '';
  // The same words for the same query are news once: a search's later states (asked, then
  // answered without suggestions) draw the same selection again.
  const lastSaid = useRef('');
  useEffect(() => {
    const announce = app.announce;
    const words = `${query}\u0000${said}`;
    if (!announce || said === '' || !acted.current || words === lastSaid.current) return;
    const say = () => {
      lastSaid.current = words;
      fireAndForget(announce(said));
    };
    if (copies.note !== null) {
      const timer = setTimeout(say);
      return () => clearTimeout(timer);
    }
    // Once the answer has stood a while, and then once more after the tasks waiting by then:
    // a page busy drawing an answer runs its timer before the keys typed meanwhile, which
    // would each make this answer an old one.
    let timer = setTimeout(() => (timer = setTimeout(say, 50)), ANSWER_SETTLE_MS);
    return () => clearTimeout(timer);
  }, [app, said, query, copies.note]);

  return (
    <div className="picker" onKeyDown={onKeyDown} onMouseDown={onPress}>
      <div className="picker-search" {...DRAG}>
        <Icon name="search" />
        <input
          key={visit}
          ref={field}
          type="text"
          value={query}
          maxLength={QUERY_FIELD_LIMIT}
          onChange={(event) => setQuery(cutQuery(event.target.value))}
          onPaste={onPaste}
          placeholder="Emoji, words or a sentence"
          aria-label="Find emoji"
          // The focus stays here, and typing with it (see `said`).
          role="combobox"
          aria-expanded="true"
          aria-autocomplete="list"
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
          <GroupSections sections={browse} current={searching ? -1 : current} spell={spell} />
        </div>
        {showsSearch && provider && (suggestion.state === 'asking' || suggestion.state === 'failed') && (
          <PendingSuggestions suggestion={suggestion} onOpenSettings={() => fireAndForget(app.openSettings('ai'))} />
        )}
        {/* Always there, hidden without a search (see ResultSections). */}
        <ResultSections answer={answer} sections={showsSearch ? found : NO_SECTIONS} current={current} spell={spell} />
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
      <Footer
        invite={(!provider || !hasKey) && blank && model.frequent.length === 0}
        onAddKey={() => fireAndForget(app.openSettings('ai'))}
        selected={selected}
        spelling={selected ? spell(selected) : ''}
        copied={copies.copied}
        query={query}
        enterCopies={settings.enterCopies}
        tone={tone}
        tonesOpen={tonesOpen}
        onToggleTones={() => setTonesOpen((open) => !open)}
        onTone={chooseTone}
      />
      {/* Where the shell cannot tell the reader (a browser), a live region does. Each
          announcement is a new paragraph, present before anything is said: a region that
          appears with its text is not read. The region comes anew with every showing, so that
          a reader started since hears of it. */}
      {!app.announce && (
        <div key={visit} className="sr-only" role="status" aria-live="polite">
          <p key={announcement}>{announcement}</p>
        </div>
      )}
    </div>
  );
}
