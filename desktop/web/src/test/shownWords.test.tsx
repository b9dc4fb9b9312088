// Everything the two pages show or say on hover belongs to the Linux desktop: no Mac key
// symbols, no macOS parts. The model comes from the preview back end, which carries the
// shell's own texts (the refused shortcut, the input notes).
import { act, cleanup, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { createPreview } from '../mock/preview';
import { Picker, readStart } from '../picker/Picker';
import { SECTIONS } from '../settings/sections';
import { SettingsPage } from '../settings/SettingsPage';
import type { App, PageModel } from '../shell/types';
import { CATALOG } from './fakeApp';

vi.mock('../shell/app', () => ({ appPromise: new Promise(() => {}), applyTheme: () => {}, inShell: false, themeOverride: null }));

const FOREIGN = /[⌘⌥⌃]|macOS/;

/** The text and every hover, label and placeholder text under the page's root. */
function shownTexts(): string[] {
  const texts = [document.body.textContent ?? ''];
  for (const element of document.body.querySelectorAll('*')) {
    for (const name of ['title', 'aria-label', 'placeholder', 'alt']) {
      const value = element.getAttribute(name);
      if (value) texts.push(value);
    }
  }
  return texts;
}

async function previewApp(search: string): Promise<{ app: App; model: PageModel }> {
  const app = createPreview(CATALOG.emoji, { search, navigate: () => {} });
  const model = await app.model();
  // A shortcut of the user's own brings the way back to the default on screen.
  await app.setSettings({ ...model.settings, shortcut: 'Control+Alt+Space' });
  return { app, model: await app.model() };
}

describe('texts the pages show', () => {
  it.each(SECTIONS.map((s) => s.id))('settings section %s names nothing of another system', async (section) => {
    const { app } = await previewApp('?shortcut=taken&keys=both&update=available');
    window.location.hash = `#${section}`;
    render(<SettingsPage source={Promise.resolve(app)} />);
    await screen.findByRole('navigation', { name: 'Settings' });
    await act(async () => {});
    const texts = shownTexts();
    expect(texts.join('\n')).not.toBe('');
    for (const text of texts) expect(text).not.toMatch(FOREIGN);
    cleanup();
  });

  it.each([['emoji'], ['shortcode']] as const)('the picker names keys as the desktop does (Enter copies %s)', async (enterCopies) => {
    const { app, model } = await previewApp('?update=available');
    const settings = { ...model.settings, enterCopies };
    render(<Picker app={app} model={{ ...model, settings }} catalog={CATALOG} start={readStart('')} />);
    await act(async () => {});
    const texts = shownTexts();
    expect(texts.join('\n')).toContain('Super+Enter');
    for (const text of texts) expect(text).not.toMatch(FOREIGN);
    cleanup();
  });
});
