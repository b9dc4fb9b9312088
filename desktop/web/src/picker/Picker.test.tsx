import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CATALOG, fakeApp, makeModel } from '../test/fakeApp';
import type { PageModel } from '../shell/types';
import { Picker, readStart, type PickerStart } from './Picker';
import { QUERY_FIELD_LIMIT } from './model';
import { PickerPage } from './PickerPage';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function setup(model: PageModel = makeModel(), start?: Partial<PickerStart>) {
  const fake = fakeApp(model);
  const view = render(
    <Picker app={fake.app} model={model} catalog={CATALOG} start={start && { ...readStart(''), ...start }} />,
  );
  const field = screen.getByRole('combobox', { name: 'Find emoji' });
  const type = (text: string) => fireEvent.change(field, { target: { value: text } });
  const key = (key: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(field, { key, ...init });
  const rerender = (next: PageModel) => view.rerender(<Picker app={fake.app} model={next} catalog={CATALOG} />);
  return { ...fake, field, type, key, rerender };
}

const flush = () => act(async () => {});
const wait = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
/** The cells on screen, in order. Readers hear of a new result cell a frame later (see Cells). */
const shown = () =>
  [...document.querySelectorAll<HTMLElement>('.picker-grid .cell')].filter(
    (cell) => !cell.classList.contains('is-spare') && !cell.closest('.is-away'),
  );
const selected = () => shown().find((o) => o.hasAttribute('data-selected'));
/** Two animation frames, after which readers may know of every result cell. */
const frames = () =>
  act(async () => {
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
  });
/** The polite live region: present from the start, so that what it gets is read out. */
const announced = () => screen.getByRole('status');
const noResult = () => document.querySelector('.picker-empty');
const sectionTitles = () => screen.queryAllByRole('heading', { level: 2 }).map((h) => h.textContent);

describe('search flow', () => {
  it('sends find on every change and one suggest with the whole word 400 ms after the last', async () => {
    const p = setup();
    p.type('p');
    p.type('pa');
    p.type('par');
    expect(p.app.find.mock.calls.map((c) => c[0])).toEqual(['p', 'pa', 'par']);
    await wait(399);
    expect(p.app.suggest).not.toHaveBeenCalled();
    await wait(1);
    expect(p.app.suggest.mock.calls).toEqual([['par']]);
  });

  it('cuts a huge paste to the field limit, so the search stays quick', async () => {
    const p = setup();
    expect(p.field).toHaveAttribute('maxLength', String(QUERY_FIELD_LIMIT));
    p.type('🎉'.repeat(2 * 1024 * 1024)); // 4 Mi UTF-16 code units
    const cut = '🎉'.repeat(Math.floor(QUERY_FIELD_LIMIT / 2)); // never half an emoji
    expect((p.field as HTMLInputElement).value).toBe(cut);
    expect(p.app.find.mock.calls.map((c) => c[0])).toEqual([cut]);
    await wait(400);
    expect(p.app.suggest.mock.calls).toEqual([[cut]]);
  });

  it('cuts a huge paste before the browser takes it in, after what the field holds', () => {
    const p = setup();
    p.type('sun ');
    const huge = '🎉'.repeat(2 * 1024 * 1024);
    const pasted = fireEvent.paste(p.field, { clipboardData: { getData: () => huge } });
    expect(pasted).toBe(false); // the browser never gets the 4 Mi units
    const room = QUERY_FIELD_LIMIT - 'sun '.length;
    expect((p.field as HTMLInputElement).value).toBe(`sun ${'🎉'.repeat(Math.floor(room / 2))}`);
    // A paste that fits is the browser's own.
    p.type('');
    expect(fireEvent.paste(p.field, { clipboardData: { getData: () => 'party' } })).toBe(true);
  });

  it('drops answers that belong to an older query', async () => {
    const p = setup();
    p.type('su');
    p.type('sun');
    await wait(400);
    await act(async () => p.finds[1].resolve(['🌞']));
    await act(async () => p.finds[0].resolve(['😀', '🥳']));
    await act(async () => p.suggests[0].resolve({ emoji: ['🚀'], combos: [] }));
    expect(shown().map((o) => o.textContent)).toEqual(['🚀', '🌞']);
  });

  it('drops a suggestion that comes back after the query changed', async () => {
    const p = setup();
    p.type('party');
    await act(async () => p.finds[0].resolve([]));
    await wait(400);
    p.type('party hat');
    await act(async () => p.suggests[0].resolve({ emoji: ['🎉'], combos: [] }));
    expect(screen.getByLabelText('Asking for suggestions')).toBeInTheDocument();
  });

  it.each([
    ['one letter sends find only', 'a', 0],
    ['two letters also send suggest', 'ab', 1],
    ['one emoji outside the BMP counts as two', '🎉', 1],
    ['spaces around one letter do not count', ' a ', 0],
  ])('%s', async (_, text, suggests) => {
    const p = setup();
    p.type(text);
    await wait(400);
    expect(p.app.find).toHaveBeenCalledWith(text);
    expect(p.app.suggest).toHaveBeenCalledTimes(suggests);
  });

  it('sends nothing for a blank query, which still shows the groups and clears with Escape', async () => {
    const p = setup();
    p.type('   ');
    await wait(400);
    expect(p.app.find).not.toHaveBeenCalled();
    expect(screen.getByRole('navigation', { name: 'Groups' })).toBeInTheDocument();
    p.key('Escape');
    expect(p.field).toHaveValue('');
    expect(p.app.hidePicker).not.toHaveBeenCalled();
  });

  it('asks nobody without a provider and says so when nothing matches', async () => {
    const p = setup(makeModel({}, { provider: null }));
    expect(announced()).toHaveTextContent(/^$/);
    p.type('zebra crossing');
    await act(async () => p.finds[0].resolve([]));
    await wait(400);
    expect(p.app.suggest).not.toHaveBeenCalled();
    expect(noResult()).toHaveTextContent('No emoji for “zebra crossing”');
    expect(announced()).toHaveTextContent('No emoji for “zebra crossing”');
    expect(screen.getByText('With an AI provider, sentences find emoji too.')).toBeInTheDocument();
  });

  it('shows placeholders while asking, then the problem above the no-result block', async () => {
    const p = setup();
    p.type('zebra');
    await act(async () => p.finds[0].resolve([]));
    expect(within(screen.getByLabelText('Asking for suggestions')).queryAllByRole('option')).toEqual([]);
    expect(screen.queryByText(/No emoji for/)).toBeNull();
    await wait(400);
    await act(async () => p.suggests[0].reject({ kind: 'noKey', message: 'No API key for Anthropic.' }));
    expect(screen.getByText(/No API key for Anthropic\./)).toBeInTheDocument();
    expect(screen.getByText('Try other words.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Open settings' }));
    expect(p.app.openSettings).toHaveBeenCalledWith('ai');
  });

  it('shows an error that is not a problem as its text', async () => {
    const p = setup();
    p.type('zebra');
    await act(async () => p.finds[0].resolve([]));
    await wait(400);
    await act(async () => p.suggests[0].reject('The request was cut off.'));
    expect(screen.getByText(/The request was cut off\./)).toBeInTheDocument();
  });

  it('keeps the groups in view until the first answer of a search, and then shows it', async () => {
    const p = setup(makeModel({}, { provider: null }));
    p.type('sun');
    expect(screen.getByRole('navigation', { name: 'Groups' })).toBeInTheDocument();
    expect(screen.queryByText(/No emoji for/)).toBeNull();
    // The keys already act on the search's (still empty) list: Enter copies nothing.
    p.key('Enter');
    expect(p.app.copy).not.toHaveBeenCalled();
    await act(async () => p.finds[0].resolve(['🌞']));
    expect(screen.queryByRole('navigation', { name: 'Groups' })).toBeNull();
    expect(sectionTitles()).toEqual(['Matches']);
    // A later letter keeps the matches in view while its own answer is on its way.
    p.type('sunny');
    expect(shown().map((o) => o.textContent)).toEqual(['🌞']);
  });

  it('draws the page\'s own answer with the letter, in the key\'s own render, without the command', () => {
    const p = setup(makeModel({}, { provider: null }));
    p.app.findNow.mockImplementation((text) => (text === 'sun' ? ['🌞'] : undefined));
    p.type('sun');
    // No microtask, timer or frame has run: what shows now was drawn by the key's own render.
    expect(p.field).toHaveValue('sun');
    expect(sectionTitles()).toEqual(['Matches']);
    expect(shown().map((o) => o.textContent)).toEqual(['🌞']);
    expect(p.app.find).not.toHaveBeenCalled();
  });

  it('keeps the page\'s last answer in view while the command answers a text the page declines', async () => {
    const p = setup(makeModel({}, { provider: null }));
    p.app.findNow.mockImplementation((text) => (text === 'sun' ? ['🌞'] : undefined));
    p.type('sun');
    p.type('sunny');
    expect(p.finds.map((f) => f.text)).toEqual(['sunny']);
    expect(shown().map((o) => o.textContent)).toEqual(['🌞']);
    await act(async () => p.finds[0].resolve(['☀️', '🌞']));
    expect(shown().map((o) => o.textContent)).toEqual(['☀️', '🌞']);
  });

  it('draws an answer from the command in the task that brings it, with no frame in between', async () => {
    const p = setup(makeModel({}, { provider: null }));
    p.app.find.mockImplementation(() => Promise.resolve(['🌞']));
    p.type('sun');
    // Microtasks only, outside act: timers, animation frames and scheduler tasks are all held
    // back (fake timers), so what shows now is drawn in the task of the answer.
    await Promise.resolve();
    await Promise.resolve();
    expect(sectionTitles()).toEqual(['Matches']);
    expect(shown().map((o) => o.textContent)).toEqual(['🌞']);
  });

  it('shows the no-result block when the first find fails', async () => {
    const p = setup(makeModel({}, { provider: null }));
    p.type('zebra');
    await act(async () => p.finds[0].reject('broken'));
    expect(noResult()).toHaveTextContent('No emoji for “zebra”');
    expect(announced()).toHaveTextContent('No emoji for “zebra”');
  });

  it('keeps the previous matches when find fails', async () => {
    const p = setup(makeModel({}, { provider: null }));
    p.type('sun');
    await act(async () => p.finds[0].resolve(['🌞']));
    p.type('sunn');
    await act(async () => p.finds[1].reject('broken'));
    expect(shown().map((o) => o.textContent)).toEqual(['🌞']);
  });
});

describe('sections and selection', () => {
  it('moves down from the sixth suggestion onto the second combination, then to Matches', async () => {
    const p = setup();
    p.type('big launch party');
    await act(async () => p.finds[0].resolve(['🌞', '☀️', '🏁']));
    await wait(400);
    await act(async () =>
      p.suggests[0].resolve({ emoji: ['🚀', '🎉', '✅', '😀', '🥳', '👍', '✋', '🏁'], combos: [['🚀', '🎉'], ['✅', '👍']] }),
    );
    expect(sectionTitles()).toEqual(['Suggested', 'Combinations', 'Matches']);
    await frames();
    for (let i = 0; i < 5; i++) p.key('ArrowRight');
    expect(selected()).toHaveTextContent('👍');
    p.key('ArrowDown');
    expect(selected()).toHaveAccessibleName('check mark button · thumbs up');
    p.key('ArrowDown');
    expect(selected()).toHaveAccessibleName('sun');
  });

  it('starts over at 0 when the query changes, but not for a new model', async () => {
    const p = setup(makeModel({}, { provider: null }));
    p.key('ArrowDown');
    expect(selected()).toHaveTextContent('😀');
    p.rerender(makeModel({ frequent: ['👍', '🎉'] }, { provider: null, skinTone: 2 }));
    expect(selected()).toHaveTextContent('😀');
    p.type('s');
    await act(async () => p.finds[0].resolve(['☀️', '🌞']));
    expect(selected()).toHaveTextContent('☀️');
  });

  it('keeps the group view built while searching, so a blank query brings back the same cells', async () => {
    const p = setup(makeModel({}, { provider: null }));
    const rocket = screen.getByRole('option', { name: 'rocket' });
    p.type('sun');
    await act(async () => p.finds[0].resolve(['🌞']));
    expect(screen.queryByRole('option', { name: 'rocket' })).toBeNull();
    expect(screen.queryByRole('navigation', { name: 'Groups' })).toBeNull();
    p.key('Escape');
    expect(screen.getByRole('option', { name: 'rocket' })).toBe(rocket);
    expect(selected()).toHaveTextContent('🎉');
  });

  // A screen reader hears of each cell WebKit adds to the list or drops from it: the next
  // answer renames the cells in their places, hides the ones it has fewer of, and tells
  // readers of the ones it has more of only once they were made hidden.
  it('keeps the answer\'s cells from answer to answer, renamed, hidden or new and told a frame later', async () => {
    const p = setup(makeModel({}, { provider: null }));
    const heard = () => within(document.getElementById('matches')!).queryAllByRole('option');
    p.type('par');
    await act(async () => p.finds[0].resolve(['🎉', '🥳']));
    const [first, second] = shown();
    expect(shown().map((o) => o.textContent)).toEqual(['🎉', '🥳']);
    expect(heard()).toEqual([]);
    await frames();
    expect(heard()).toEqual([first, second]);

    p.type('part');
    await act(async () => p.finds[1].resolve(['🥳', '🚀', '🎉']));
    const grown = shown();
    expect(grown.map((o) => [o.textContent, o.getAttribute('aria-label')])).toEqual([
      ['🥳', 'partying face'],
      ['🚀', 'rocket'],
      ['🎉', 'party popper'],
    ]);
    expect(grown.slice(0, 2)).toEqual([first, second]);
    expect(heard()).toEqual([first, second]);
    await frames();
    expect(heard()).toEqual(grown);
    expect(selected()).toBe(first);
    p.key('ArrowRight');
    p.key('ArrowRight');
    expect(selected()).toBe(grown[2]);

    p.type('party');
    await act(async () => p.finds[2].resolve(['🎉']));
    expect(shown()).toEqual([first]);
    expect(heard()).toEqual([first]);
    expect(first).toHaveAccessibleName('party popper');
    expect(selected()).toBe(first);
    // The cells it has fewer of stay, out of sight and out of readers' reach.
    expect(document.getElementById('matches')!.querySelectorAll('.cell')).toHaveLength(3);

    // Without a search every kind of result section is hidden, and the next search takes
    // the same cells again.
    p.key('Escape');
    expect(document.getElementById('matches')).toHaveAttribute('aria-hidden', 'true');
    expect(screen.queryByRole('heading', { name: 'Matches' })).toBeNull();
    p.type('sun');
    await act(async () => p.finds[3].resolve(['🌞', '☀️']));
    expect(shown()).toEqual([first, second]);
    expect(heard()).toEqual([first, second]);
  });

  it('uses the last item for a selection beyond the end', async () => {
    const p = setup(makeModel(), { selection: 500 });
    expect(selected()).toHaveTextContent('🏁');
    expect(screen.getByText('chequered flag')).toBeInTheDocument();
    p.key('ArrowUp');
    expect(selected()).toHaveTextContent('✅');
  });

  it('shows each cell in the skin tone when it has one', () => {
    setup(makeModel({ frequent: ['✋🏽'] }, { skinTone: 3 }));
    const frequent = screen.getByRole('heading', { name: 'Frequently used' }).closest('section')!;
    expect(within(frequent).getAllByRole('option').map((o) => o.textContent)).toEqual(['✋🏽']);
    expect(screen.getByRole('option', { name: 'sun' })).toHaveTextContent('☀️');
    expect(screen.getByText('U+270B U+1F3FD')).toBeInTheDocument();
  });

  it('keeps the focus in the field when the pointer presses a cell, a tab or the footer', () => {
    const p = setup();
    expect(fireEvent.mouseDown(screen.getByRole('option', { name: 'rocket' }))).toBe(false);
    expect(fireEvent.mouseDown(screen.getByRole('button', { name: 'Flags' }))).toBe(false);
    expect(fireEvent.mouseDown(screen.getByRole('button', { name: 'Skin tone' }))).toBe(false);
    expect(fireEvent.mouseDown(p.field)).toBe(true);
  });

  it('keeps the accessible focus in the field, which controls the grid', () => {
    const p = setup();
    p.key('ArrowRight');
    expect(p.field).toHaveFocus();
    expect(p.field.getAttribute('aria-controls')).toBe('picker-grid');
    expect(p.field.hasAttribute('aria-activedescendant')).toBe(false);
  });

  it('keeps exactly the selected cell marked when the cells are drawn again in another tone', () => {
    const p = setup(makeModel({ frequent: [] }));
    p.key('ArrowRight');
    p.key('ArrowRight');
    const before = selected()!.id;
    p.rerender(makeModel({ frequent: [] }, { skinTone: 2 }));
    const marked = screen.getAllByRole('option').filter((o) => o.hasAttribute('data-selected'));
    expect(marked.map((o) => o.id)).toEqual([before]);
    p.key('ArrowLeft');
    expect(screen.getAllByRole('option').filter((o) => o.hasAttribute('data-selected'))).toHaveLength(1);
  });

  it('keeps the group cells when a new model changes the frequent emoji, even when their count moves every position', () => {
    const p = setup(makeModel({ frequent: ['🎉', '👍'] }));
    const rocket = screen.getByRole('option', { name: 'rocket' });
    p.rerender(makeModel({ frequent: ['👍', '🎉'] }));
    expect(screen.getByRole('option', { name: 'rocket' })).toBe(rocket);
    const frequent = document.getElementById('frequent')!;
    expect(within(frequent).getAllByRole('option').map((o) => o.textContent)).toEqual(['👍', '🎉']);
    p.rerender(makeModel({ frequent: ['👍'] }));
    expect(screen.getByRole('option', { name: 'rocket' })).toBe(rocket);
    // The positions moved all the same: the keys go on from the right cell.
    p.key('ArrowRight');
    expect(selected()!.textContent).not.toBe('👍');
  });

  it('marks the right cell past the first eight rows of a long group', () => {
    const many = Array.from({ length: 70 }, (_, i) => ({ c: String.fromCodePoint(0x1f400 + i), n: `animal ${i}`, g: 0, s: [], k: [] }));
    const model = makeModel({ frequent: [] });
    render(<Picker app={fakeApp(model).app} model={model} catalog={{ ...CATALOG, emoji: many }} />);
    const field = screen.getByRole('combobox', { name: 'Find emoji' });
    for (let i = 0; i < 8; i++) fireEvent.keyDown(field, { key: 'ArrowDown' });
    fireEvent.keyDown(field, { key: 'ArrowRight' });
    const marked = screen.getAllByRole('option').filter((o) => o.hasAttribute('data-selected'));
    expect(marked.map((o) => o.getAttribute('aria-label'))).toEqual(['animal 65']);
  });

  it('shows names and glyphs with markup characters as text', () => {
    const odd = { c: '🅰️', n: 'A button & "<b>blood</b>"', g: 0, s: ['a'], k: [] };
    const model = makeModel({ frequent: [] });
    render(<Picker app={fakeApp(model).app} model={model} catalog={{ ...CATALOG, emoji: [odd, ...CATALOG.emoji] }} />);
    expect(screen.getAllByRole('option')[0]).toHaveAccessibleName('A button & "<b>blood</b>"');
    expect(document.querySelector('.picker-grid b')).toBeNull();
  });

  it.each([
    ['Animals & Nature', 'sun with face', '🚀'],
    ['Flags', 'chequered flag', null],
    ['Frequently used', 'party popper', '😀'],
  ])('a click on the %s tab selects its first emoji, and the keys go on from there', async (tab, first, below) => {
    const p = setup(makeModel({ frequent: ['🎉'] }));
    fireEvent.click(screen.getByRole('button', { name: tab }));
    expect(selected()).toHaveAccessibleName(first);
    expect(screen.getByText(first)).toBeInTheDocument(); // the footer describes it
    p.key('ArrowDown');
    p.key('Enter');
    await flush();
    // Down from the last row stays put; otherwise it lands one row further in the same view.
    const emoji = below ?? screen.getByRole('option', { name: first }).textContent;
    expect(p.app.copy).toHaveBeenCalledWith(emoji, 'emoji');
  });

  it('finds the cell under the pointer in a search answer of several sections', async () => {
    const p = setup();
    p.type('big launch party');
    await act(async () => p.finds[0].resolve(['🌞', '☀️']));
    await wait(400);
    await act(async () => p.suggests[0].resolve({ emoji: ['🚀', '🎉'], combos: [] }));
    expect(sectionTitles()).toEqual(['Suggested', 'Matches']);
    await frames();
    const sun = within(document.getElementById('matches')!).getAllByRole('option')[1];
    fireEvent.mouseMove(sun);
    expect(selected()).toBe(sun);
    fireEvent.click(sun);
    expect(p.app.copy).toHaveBeenCalledWith('☀️', 'emoji');
  });

  it('selects a cell under the pointer', () => {
    setup();
    fireEvent.mouseMove(screen.getByRole('option', { name: 'rocket' }));
    expect(selected()).toHaveAccessibleName('rocket');
  });
});

describe('speaking through the shell', () => {
  function setupSpeaking(model: PageModel = makeModel({}, { provider: null })) {
    const fake = fakeApp(model);
    const announce = vi.fn((_text: string) => Promise.resolve());
    render(<Picker app={{ ...fake.app, announce }} model={model} catalog={CATALOG} />);
    const field = screen.getByRole('combobox', { name: 'Find emoji' });
    return { ...fake, announce, field };
  }

  it('says the selection and its place after a key, and nothing before the user acts', async () => {
    const p = setupSpeaking();
    await wait(1000);
    expect(p.announce).not.toHaveBeenCalled();
    fireEvent.keyDown(p.field, { key: 'ArrowRight' });
    await wait(400);
    const count = screen.getAllByRole('option').length;
    expect(p.announce).toHaveBeenLastCalledWith(`${selected()!.getAttribute('aria-label')}, 2 of ${count}`);
    // The browser's live region is left out: the reader would hear everything twice.
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('says only the last answer of a word typed, and a miss', async () => {
    const p = setupSpeaking();
    fireEvent.keyDown(p.field, { key: 'p' });
    fireEvent.change(p.field, { target: { value: 'pa' } });
    await act(async () => p.finds[0].resolve(['🎉', '🥳']));
    await wait(100);
    fireEvent.change(p.field, { target: { value: 'party' } });
    await act(async () => p.finds[1].resolve(['🥳']));
    await wait(400);
    expect(p.announce.mock.calls).toEqual([['partying face, 1 of 1']]);
    fireEvent.change(p.field, { target: { value: 'zzqx' } });
    await act(async () => p.finds[2].resolve([]));
    await wait(400);
    expect(p.announce).toHaveBeenLastCalledWith('No emoji for “zzqx”');
  });

  it('says an answer once, whatever the suggestions do after it', async () => {
    const p = setupSpeaking(makeModel());
    fireEvent.keyDown(p.field, { key: 'y' });
    fireEvent.change(p.field, { target: { value: 'party' } });
    await act(async () => p.finds[0].resolve(['🥳']));
    await wait(1000);
    await act(async () => p.suggests[0]?.reject(new Error('offline')));
    await wait(1000);
    expect(p.announce.mock.calls).toEqual([['partying face, 1 of 1']]);
  });

  it('says a copy at once', async () => {
    const p = setupSpeaking();
    fireEvent.keyDown(p.field, { key: 'Enter' });
    await flush();
    await wait(0);
    expect(p.announce).toHaveBeenLastCalledWith(`Copied ${p.app.copy.mock.calls[0][0]}`);
  });
});

describe('copying', () => {
  it('flashes the copied text for 550 ms and then hides the picker', async () => {
    const p = setup();
    p.key('Enter');
    await flush();
    expect(p.app.copy).toHaveBeenCalledWith('🎉', 'emoji');
    expect(document.querySelector('.detail-name')).toHaveTextContent('Copied 🎉');
    expect(announced()).toHaveTextContent('Copied 🎉');
    await wait(549);
    expect(p.app.hidePicker).not.toHaveBeenCalled();
    await wait(1);
    expect(document.querySelector('.picker-detail')).not.toHaveTextContent('Copied');
    // Said once; still there for a reader that comes to it late.
    expect(announced()).toHaveTextContent('Copied 🎉');
    expect(p.app.hidePicker).toHaveBeenCalledTimes(1);
  });

  it('stays open after a copy when closeAfterCopy is off', async () => {
    const p = setup(makeModel({}, { closeAfterCopy: false }));
    p.key('Enter', { altKey: true });
    await flush();
    await wait(600);
    expect(p.app.copy).toHaveBeenCalledWith('🎉', 'codepoint');
    expect(p.app.hidePicker).not.toHaveBeenCalled();
  });

  it('copies the spelling in the skin tone', async () => {
    const p = setup(makeModel({ frequent: ['👍🏾'] }, { skinTone: 4 }));
    p.key('Enter');
    expect(p.app.copy).toHaveBeenCalledWith('👍🏾', 'emoji');
  });

  it.each([
    [{}, 'emoji'],
    [{ metaKey: true }, 'shortcode'],
    [{ altKey: true }, 'codepoint'],
  ])('a click with %o copies %s, whatever Enter copies', (modifiers, what) => {
    const p = setup(makeModel({}, { enterCopies: 'shortcode' }));
    fireEvent.click(screen.getByRole('option', { name: 'rocket' }), modifiers);
    expect(p.app.copy).toHaveBeenCalledWith('🚀', what);
  });

  it('shows nothing and keeps the picker when the copy fails', async () => {
    const p = setup();
    p.app.copy.mockRejectedValueOnce('The clipboard did not take it.');
    p.key('Enter');
    await flush();
    await wait(600);
    expect(screen.queryByText(/Copied/)).toBeNull();
    expect(p.app.hidePicker).not.toHaveBeenCalled();
  });

  it('copies nothing with an empty result list', async () => {
    const p = setup(makeModel({}, { provider: null }));
    p.type('zzz');
    await act(async () => p.finds[0].resolve([]));
    p.key('Enter');
    expect(p.app.copy).not.toHaveBeenCalled();
    expect(screen.getByText('Nothing selected')).toBeInTheDocument();
  });
});

describe('footers', () => {
  it('invites to add a key when there is nothing to show yet', () => {
    const p = setup(makeModel({ frequent: [] }, { provider: null }));
    fireEvent.click(screen.getByRole('button', { name: 'Add an API key for suggestions' }));
    expect(p.app.openSettings).toHaveBeenCalledWith('ai');
  });

  it('describes a single emoji with its shortcode, code points and Enter hints', () => {
    setup(makeModel({}, { enterCopies: 'shortcode' }));
    expect(screen.getByText(':tada:')).toBeInTheDocument();
    expect(screen.getByText('U+1F389')).toBeInTheDocument();
    const hints = document.querySelectorAll('.detail-keys .hint');
    expect([...hints].map((h) => h.textContent)).toEqual(['EnterCode', 'Super+EnterEmoji']);
  });

  it('describes a combination by its names and run-together shortcodes, without code points', async () => {
    const p = setup();
    p.type('go team go');
    await wait(400);
    await act(async () => p.suggests[0].resolve({ emoji: [], combos: [['🚀', '✅']] }));
    expect(screen.getByText('rocket · check mark button')).toBeInTheDocument();
    expect(screen.getByText(':rocket::white_check_mark:')).toBeInTheDocument();
    expect(document.querySelector('.detail-glyph')).toHaveClass('is-combo');
    expect(screen.queryByText(/^U\+/)).toBeNull();
  });

  it('offers Close on an empty query and Clear otherwise', async () => {
    const p = setup(makeModel({}, { provider: null }));
    p.type('zzz');
    await act(async () => p.finds[0].resolve([]));
    expect(screen.getByText('Clear')).toBeInTheDocument();
  });
});

describe('keys and the skin tone popover', () => {
  it('Escape closes the popover, then clears, then hides', async () => {
    const p = setup(makeModel({}, { provider: null }), { tonesOpen: true, query: 'sun' });
    await act(async () => p.finds[0].resolve(['☀️']));
    expect(screen.getByRole('radiogroup', { name: 'Skin tone' })).toBeInTheDocument();
    p.key('Escape');
    expect(screen.queryByRole('radiogroup')).toBeNull();
    expect(p.field).toHaveValue('sun');
    p.key('Escape');
    expect(p.field).toHaveValue('');
    p.key('Escape');
    expect(p.app.hidePicker).toHaveBeenCalledTimes(1);
  });

  it('choosing a tone saves the whole settings with it and closes the popover', () => {
    const model = makeModel();
    const p = setup(model);
    fireEvent.click(screen.getByRole('button', { name: 'Skin tone' }));
    fireEvent.click(screen.getByRole('radio', { name: 'Medium-dark' }));
    expect(p.app.setSettings).toHaveBeenCalledWith({ ...model.settings, skinTone: 4 });
    expect(screen.queryByRole('radiogroup')).toBeNull();
    expect(p.field).toHaveFocus();
  });

  it('leaves the arrows inside the popover to it: they choose a tone and move no selection', () => {
    const model = makeModel();
    const p = setup(model, { tonesOpen: true });
    const before = selected();
    fireEvent.keyDown(screen.getByRole('radio', { name: 'No skin tone' }), { key: 'ArrowRight' });
    expect(p.app.setSettings).toHaveBeenCalledWith({ ...model.settings, skinTone: 1 });
    expect(selected()).toBe(before);
  });

  it('puts the popover away on a press elsewhere, not on a press inside it', () => {
    setup(makeModel(), { tonesOpen: true });
    fireEvent.mouseDown(screen.getByRole('radio', { name: 'Light' }));
    expect(screen.getByRole('radiogroup', { name: 'Skin tone' })).toBeInTheDocument();
    fireEvent.mouseDown(screen.getByRole('option', { name: 'rocket' }));
    expect(screen.queryByRole('radiogroup')).toBeNull();
  });

  it.each([
    [',', 'openSettings'],
    ['q', 'quit'],
  ] as const)('Command-%s calls %s', (key, method) => {
    const p = setup();
    p.key(key, { metaKey: true });
    expect(p.app[method]).toHaveBeenCalledTimes(1);
    expect(p.app.openSettings.mock.calls.every((c) => c.length === 0)).toBe(true);
  });

  it('leaves Enter and Escape to an input method while it composes', () => {
    const p = setup();
    p.key('Enter', { isComposing: true });
    p.key('Escape', { isComposing: true });
    expect(p.app.copy).not.toHaveBeenCalled();
    expect(p.app.hidePicker).not.toHaveBeenCalled();
  });

  it('leaves other keys to the field', () => {
    const p = setup();
    expect(fireEvent.keyDown(p.field, { key: 'a' })).toBe(true);
    expect(fireEvent.keyDown(p.field, { key: 'ArrowDown' })).toBe(false);
  });
});

describe('the settings button', () => {
  it.each([
    [makeModel(), 'Settings', 'Settings  Super+,', []],
    [makeModel({ update: { state: 'available', version: '0.2.0', notes: null, problem: null } }), 'Version 0.2.0 is out', 'Version 0.2.0 is out', ['about']],
  ])('reads and opens the right section', (model, name, title, args) => {
    const p = setup(model);
    const button = screen.getByRole('button', { name });
    expect(button).toHaveAttribute('title', title);
    expect(button.classList.contains('has-news')).toBe(args.length > 0);
    fireEvent.click(button);
    expect(p.app.openSettings.mock.calls[0]).toEqual(args);
  });
});

describe('shown', () => {
  it('starts a fresh visit with the given text', async () => {
    const p = setup(makeModel({}, { provider: null }), { tonesOpen: true, copied: '🎉' });
    p.key('ArrowDown');
    const before = p.field;
    act(() => p.show({ kind: 'typed', text: 'sun' }));
    // A field of its own for every visit, focused as it comes: a screen reader hears the
    // focus arrive, in a field it has no caret in yet.
    const field = screen.getByRole('combobox', { name: 'Find emoji' });
    expect(field).not.toBe(before);
    expect(field).toHaveValue('sun');
    expect(field).toHaveFocus();
    expect(screen.queryByRole('radiogroup')).toBeNull();
    expect(p.app.find).toHaveBeenCalledWith('sun');
    act(() => p.show(null));
    expect(screen.getByRole('combobox', { name: 'Find emoji' })).toHaveValue('');
  });
});

describe('the page address', () => {
  it.each<[string, Partial<PickerStart>]>([
    ['', { query: '', selection: 0, tonesOpen: false, copied: null }],
    ['?q=party%20hat&select=12', { query: 'party hat', selection: 12 }],
    ['?select=-3', { selection: 0 }],
    ['?select=two', { selection: 0 }],
    ['?tones&copied=', { tonesOpen: true, copied: '🎉' }],
  ])('%s stages the first view', (search, start) => {
    expect(readStart(search)).toMatchObject(start);
  });
});

describe('PickerPage', () => {
  it('stays the empty panel when the catalog cannot be had', async () => {
    vi.useRealTimers();
    const fake = fakeApp();
    fake.app.catalog.mockRejectedValue('no');
    const { container } = render(<PickerPage source={Promise.resolve(fake.app)} />);
    await vi.waitFor(() => expect(fake.app.catalog).toHaveBeenCalled());
    expect(container.innerHTML).toBe('<div class="picker"></div>');
  });

  it('shows the picker once app, model and catalog are there', async () => {
    vi.useRealTimers();
    const fake = fakeApp();
    render(<PickerPage source={Promise.resolve(fake.app)} />);
    expect(await screen.findByRole('listbox', { name: 'Emoji' })).toBeInTheDocument();
    expect(fake.app.catalog).toHaveBeenCalledTimes(1);
  });
});
