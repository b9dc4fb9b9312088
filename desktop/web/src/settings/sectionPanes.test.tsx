import { describe, expect, it, vi } from 'vitest';
import { act, screen, waitFor, within } from '@testing-library/react';
import { makeModel, renderPage, withProvider, user } from './testing';
import type { PageModel, Settings, UpdateView } from './shared';

vi.mock('../shell/app', () => ({ appPromise: new Promise(() => {}), applyTheme: () => {}, inShell: false, themeOverride: null }));

const base = makeModel();
const withSettings = (change: Partial<Settings>, rest: Partial<PageModel> = {}) =>
  makeModel({ settings: { ...base.settings, ...change }, ...rest });

async function open(hash: string, model: PageModel = base) {
  const page = renderPage(model, hash);
  await screen.findByRole('navigation');
  return page;
}

describe('AI', () => {
  it('turns suggestions off and keeps the provider cards and their keys', async () => {
    const model = withProvider(base, 'anthropic', { keyHint: '••••0000' });
    const page = await open('#ai', model);
    expect(screen.getByText('Asked once typing rests.')).toBeInTheDocument();
    expect(screen.getByText('In use')).toBeInTheDocument();
    await user().click(screen.getByRole('radio', { name: 'Off' }));
    expect(page.app.setSettings).toHaveBeenCalledWith({ ...model.settings, provider: null });

    act(() => page.publish({ ...model, settings: { ...model.settings, provider: null } }));
    expect(await screen.findByText('Nobody is asked. Glyfo finds emoji by their names and keywords.')).toBeInTheDocument();
    expect(screen.getByRole('radio', { name: 'Off' })).toBeChecked();
    expect(screen.queryByText('In use')).toBeNull();
    expect(screen.getByText('••••0000')).toBeInTheDocument();
  });

  it("offers Off and the providers in the shell's order", async () => {
    await open('#ai');
    const group = screen.getByRole('radiogroup', { name: 'Suggestions from' });
    expect(within(group).getAllByRole('radio').map((r) => r.textContent)).toEqual(['Off', 'Anthropic', 'Vek']);
    expect(within(group).getByRole('radio', { name: 'Anthropic' })).toBeChecked();
  });

  it('moves through a radio group with the arrow keys', async () => {
    const page = await open('#ai');
    within(screen.getByRole('radiogroup', { name: 'Suggestions from' })).getByRole('radio', { name: 'Anthropic' }).focus();
    await user().keyboard('{ArrowRight}');
    expect(page.app.setSettings).toHaveBeenLastCalledWith({ ...base.settings, provider: 'vek' });
    expect(screen.getByRole('radio', { name: 'Vek' })).toHaveFocus();
  });
});

describe('Picker', () => {
  it.each([
    ['emoji', 'Super+Enter copies the shortcode, Alt+Enter the code point.'],
    ['shortcode', 'Super+Enter copies the emoji, Alt+Enter the code point.'],
  ] as const)('with Enter copying %s the note reads %s', async (enterCopies, note) => {
    await open('#picker', withSettings({ enterCopies }));
    expect(screen.getByText(note)).toBeInTheDocument();
  });

  it('sets skin tone, what Enter copies and closing after a copy', async () => {
    const page = await open('#picker', withSettings({ skinTone: 2 }));
    const tones = screen.getByRole('radiogroup', { name: 'Skin tone' });
    expect(within(tones).getByRole('radio', { name: 'Medium-light' })).toBeChecked();
    await user().click(within(tones).getByRole('radio', { name: 'Dark' }));
    expect(page.app.setSettings).toHaveBeenLastCalledWith({ ...base.settings, skinTone: 5 });

    await user().click(screen.getByRole('radio', { name: 'Shortcode' }));
    expect(page.app.setSettings).toHaveBeenLastCalledWith({ ...base.settings, skinTone: 2, enterCopies: 'shortcode' });

    const toggle = screen.getByRole('switch', { name: /Close after copying/ });
    expect(toggle).toHaveAttribute('aria-checked', 'true');
    await user().click(toggle);
    expect(page.app.setSettings).toHaveBeenLastCalledWith({ ...base.settings, skinTone: 2, closeAfterCopy: false });
  });

  it.each([
    [[], 'Nothing copied yet.', true],
    [['🎉', '👍', '🚀'], '3 emoji, shown first in the picker.', false],
  ])('frequently used %j', async (frequent, note, disabled) => {
    const page = await open('#picker', makeModel({ frequent }));
    expect(screen.getByText(note)).toBeInTheDocument();
    const clear = screen.getByRole('button', { name: 'Clear' });
    expect(clear.hasAttribute('disabled')).toBe(disabled);
    if (!disabled) {
      await user().click(clear);
      expect(page.app.clearUsage).toHaveBeenCalledTimes(1);
    }
  });
});

describe('Input', () => {
  it("shows each source's availability, read-only", async () => {
    await open('#input');
    const rows = [...document.querySelectorAll('main .card-row')] as HTMLElement[];
    expect(rows.map((r) => [r.classList.contains('is-off'), r.querySelector('.card-answer')!.textContent])).toEqual([
      [false, 'On'],
      [true, 'Needs permission'],
      [true, 'Not available yet'],
    ]);
    expect(within(rows[0]!).getByText('Typed text')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Typed text/ })).toBeNull();
  });
});

describe('Appearance', () => {
  it('chooses the theme', async () => {
    const page = await open('#appearance');
    expect(screen.getByRole('radio', { name: 'System' })).toBeChecked();
    await user().click(screen.getByRole('radio', { name: 'Dark' }));
    expect(page.app.setSettings).toHaveBeenCalledWith({ ...base.settings, theme: 'dark' });
  });
});

describe('About', () => {
  it('shows a configuration problem with the note that defaults are used', async () => {
    await open('#about', makeModel({ configProblem: 'config.toml is not valid TOML.' }));
    expect(screen.getByText('config.toml is not valid TOML. Glyfo runs on its defaults until the file is fixed.')).toHaveClass(
      'settings-problem',
    );
  });

  it.each([
    ['Show configuration file', 'reveal', ['configuration']],
    ['Show log file', 'reveal', ['log']],
    [/Quit Glyfo/, 'quit', []],
  ] as const)('%s sends %s', async (name, method, args) => {
    const page = await open('#about');
    await user().click(screen.getByRole('button', { name }));
    expect(page.app[method]).toHaveBeenCalledWith(...args);
  });

  it('says why a file could not be shown, under the row that was pressed, until it is pressed again', async () => {
    const page = await open('#about');
    const why = 'Nothing could show /home/ann/.config/glyfo/config.toml: No application is registered as handling this file';
    page.app.reveal.mockRejectedValueOnce(why);
    const row = screen.getByRole('button', { name: /Show configuration file/ });
    await user().click(row);
    expect(await within(row).findByText(why)).toHaveClass('is-problem');
    expect(within(screen.getByRole('button', { name: /Show log file/ })).queryByText(why)).toBeNull();
    await user().click(row);
    await waitFor(() => expect(screen.queryByText(why)).toBeNull());
  });

  const update = (u: Partial<UpdateView>) => makeModel({ update: { state: 'idle', version: null, notes: null, problem: null, ...u } });

  it.each([
    [update({}), 'Check for updates', 'checkForUpdate'],
    [update({ state: 'current' }), 'Check for updates', 'checkForUpdate'],
    [update({ state: 'failed', problem: 'updates.example.org gave no answer Glyfo can use.' }), 'Check for updates', 'checkForUpdate'],
    [update({ state: 'available', version: '0.2.0' }), 'Install and relaunch', 'installUpdate'],
  ] as const)('update row %# sends its command', async (model, button, method) => {
    const page = await open('#about', model);
    await user().click(screen.getByRole('button', { name: button }));
    expect(page.app[method]).toHaveBeenCalledTimes(1);
  });

  it.each([
    [update({ state: 'checking' }), 'Check for updates'],
    [update({ state: 'installing', version: '0.2.0' }), 'Install and relaunch'],
  ])('update row %# waits with its button disabled', async (model, button) => {
    await open('#about', model);
    expect(screen.getByRole('button', { name: button })).toBeDisabled();
  });

  it("shows the failure's problem as its note", async () => {
    await open('#about', update({ state: 'failed', problem: 'The update could not be installed. The installed version keeps running.' }));
    expect(screen.getByText('Updates')).toBeInTheDocument();
    expect(screen.getByText('The update could not be installed. The installed version keeps running.')).not.toHaveClass(
      'is-problem',
    );
  });
});

describe('what a screen reader hears', () => {
  // Each control is described by its row, so "Clear" or "Record" says what it acts on.
  it.each([
    ['#picker', 'button', 'Clear', 'Frequently used Nothing copied yet.'],
    ['#picker', 'radiogroup', 'Enter copies', 'copies the shortcode'],
    ['#shortcut', 'button', 'Record', 'Open Glyfo Works in every app. Pressed again, it closes the picker.'],
    ['#about', 'button', 'Check for updates', 'Updates'],
    ['#ai', 'radiogroup', 'Suggestions from', 'Asked once typing rests.'],
  ] as const)('%s: %s "%s" is described by its row', async (hash, role, name, description) => {
    await open(hash, withSettings({}, { frequent: [] }));
    expect(screen.getByRole(role, { name })).toHaveAccessibleDescription(expect.stringContaining(description));
  });

  it('names Done without its key cap and says key caps as key names', async () => {
    await open('#shortcut', withSettings({}, { shortcutKeys: ['Ctrl', 'Shift', 'Super', 'E'] }));
    expect(screen.getByRole('button', { name: 'Done' })).toBeInTheDocument();
    expect(screen.getAllByRole('img', { name: /^(Control|Shift|Super|E)$/ }).map((k) => k.getAttribute('aria-label')))
      .toEqual(['Control', 'Shift', 'Super', 'E']);
  });
});
