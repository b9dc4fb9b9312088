import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, screen } from '@testing-library/react';
import { deferred, makeModel, renderPage, user } from './testing';

vi.mock('../shell/app', () => ({ appPromise: new Promise(() => {}), applyTheme: () => {}, inShell: false, themeOverride: null }));

const BACK = 'Back to Ctrl+Shift+Super+E';

async function startRecording(model = makeModel()) {
  const page = renderPage(model, '#shortcut');
  await user().click(await screen.findByRole('button', { name: 'Record' }));
  return page;
}

/** A key press on whatever has the focus; resolves to false when its default was suppressed. */
async function press(init: KeyboardEventInit) {
  let notPrevented = true;
  await act(async () => {
    notPrevented = fireEvent.keyDown(document.activeElement ?? document.body, init);
  });
  return notPrevented;
}

describe('recording', () => {
  it.each([
    [{ code: 'F5', key: 'F5', ctrlKey: true, shiftKey: true }, 'Control+Shift+F5'],
    [{ code: 'Backquote', key: '`', metaKey: true }, 'Super+Backquote'],
    [{ code: 'KeyK', key: 'K', metaKey: true, shiftKey: true }, 'Shift+Super+K'],
    [{ code: 'KeyZ', key: 'y', ctrlKey: true, altKey: true }, 'Control+Alt+Z'],
  ])('%o is saved as %s', async (init, shortcut) => {
    const page = await startRecording();
    expect(await press(init)).toBe(false); // the browser default is suppressed
    expect(page.app.setSettings).toHaveBeenCalledWith({ ...makeModel().settings, shortcut });
    expect(await screen.findByRole('button', { name: 'Record' })).toBeInTheDocument();
    expect(screen.queryByText('Press a shortcut')).toBeNull();
  });

  it('ignores modifiers alone and keys of the numeric keypad', async () => {
    const page = await startRecording();
    await press({ code: 'MetaLeft', key: 'Meta', metaKey: true });
    await press({ code: 'Numpad5', key: '5', metaKey: true, altKey: true });
    expect(page.app.setSettings).not.toHaveBeenCalled();
    expect(screen.getByText('Press a shortcut')).toBeInTheDocument();
  });

  it("keeps recording with the shell's refusal shown, and sends the next try", async () => {
    const page = await startRecording();
    page.app.setSettings.mockRejectedValueOnce('Add Ctrl, Alt or Super.');
    await press({ code: 'KeyE', key: 'e' });
    expect(page.app.setSettings).toHaveBeenLastCalledWith({ ...makeModel().settings, shortcut: 'E' });
    const problem = await screen.findByText('Add Ctrl, Alt or Super.');
    expect(problem).toHaveClass('is-problem');
    expect(screen.getByText('Press a shortcut')).toBeInTheDocument();
    await press({ code: 'KeyE', key: 'e', ctrlKey: true });
    expect(page.app.setSettings).toHaveBeenLastCalledWith({ ...makeModel().settings, shortcut: 'Control+E' });
    expect(await screen.findByRole('button', { name: 'Record' })).toBeInTheDocument();
    expect(screen.queryByText('Add Ctrl, Alt or Super.')).toBeNull();
  });

  it("keeps every key press from the page's other handlers", async () => {
    const page = await startRecording();
    const seen = vi.fn();
    document.body.addEventListener('keydown', seen);
    await press({ code: 'Enter', key: 'Enter', ctrlKey: true });
    document.body.removeEventListener('keydown', seen);
    expect(seen).not.toHaveBeenCalled();
    expect(page.app.setSettings).toHaveBeenCalledWith({ ...makeModel().settings, shortcut: 'Control+Enter' });
  });

  it('sends the settings of the latest model', async () => {
    const page = await startRecording();
    const changed = makeModel({ settings: { ...makeModel().settings, skinTone: 3 } });
    act(() => page.publish(changed));
    await press({ code: 'KeyP', key: 'p', ctrlKey: true });
    expect(page.app.setSettings).toHaveBeenCalledWith({ ...changed.settings, shortcut: 'Control+P' });
  });

  it('Cancel stops recording and clears the problem; nothing is sent', async () => {
    const page = await startRecording();
    page.app.setSettings.mockRejectedValueOnce('That key cannot be part of a shortcut.');
    await press({ code: 'KeyE', key: 'e' });
    await screen.findByText('That key cannot be part of a shortcut.');
    await user().click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByText('That key cannot be part of a shortcut.')).toBeNull();
    expect(screen.getByText('Works in every app. Pressed again, it closes the picker.')).toBeInTheDocument();
    expect(page.app.setSettings).toHaveBeenCalledTimes(1);
  });
});

describe('shortcut row', () => {
  it('shows the start-up problem only while not recording', async () => {
    const problem = 'The desktop did not take this shortcut. Another program may hold it.';
    renderPage(makeModel({ shortcutProblem: problem }), '#shortcut');
    expect(await screen.findByText(problem)).toHaveClass('is-problem');
    await user().click(screen.getByRole('button', { name: 'Record' }));
    expect(screen.queryByText(problem)).toBeNull();
    expect(screen.getByText('Press the keys. Esc keeps the one you have.')).toBeInTheDocument();
  });

  it('offers the command to bind in the desktop while the shortcut does not work', async () => {
    const problem = 'Your desktop did not give Glyfo a global shortcut.';
    const { unmount } = renderPage(makeModel({ shortcutProblem: problem }), '#shortcut');
    expect(await screen.findByText('glyfo')).toHaveClass('command');
    await user().click(screen.getByRole('button', { name: 'Record' }));
    expect(screen.queryByText('glyfo')).toBeNull();
    unmount();
    renderPage(makeModel(), '#shortcut');
    await screen.findByRole('button', { name: 'Record' });
    expect(screen.queryByText('glyfo')).toBeNull();
  });

  it('shows the current keys as key caps', async () => {
    renderPage(makeModel(), '#shortcut');
    await screen.findByRole('button', { name: 'Record' });
    expect([...document.querySelectorAll('main .keys kbd')].map((k) => k.textContent)).toEqual(['Ctrl', 'Shift', 'Super', 'E']);
  });
});

describe(BACK, () => {
  const custom = makeModel({ settings: { ...makeModel().settings, shortcut: 'Alt+Space' }, shortcutKeys: ['Alt', 'Space'] });

  it('is hidden for the default shortcut', async () => {
    renderPage(makeModel(), '#shortcut');
    await screen.findByRole('button', { name: 'Record' });
    expect(screen.queryByRole('button', { name: BACK })).toBeNull();
  });

  it('is hidden while recording', async () => {
    renderPage(custom, '#shortcut');
    await user().click(await screen.findByRole('button', { name: 'Record' }));
    expect(screen.queryByRole('button', { name: BACK })).toBeNull();
    await user().click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getByRole('button', { name: BACK })).toBeInTheDocument();
  });

  it('saves the default shortcut without recording and shows a refusal', async () => {
    const page = renderPage(custom, '#shortcut');
    const answer = deferred<void>();
    page.app.setSettings.mockReturnValueOnce(answer.promise);
    await user().click(await screen.findByRole('button', { name: BACK }));
    expect(page.app.setSettings).toHaveBeenCalledWith({ ...custom.settings, shortcut: 'Control+Shift+Super+E' });
    await act(async () => answer.reject('The desktop did not take this shortcut. Another program may hold it.'));
    expect(screen.getByText('The desktop did not take this shortcut. Another program may hold it.')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Record' })).toBeInTheDocument();
  });
});
