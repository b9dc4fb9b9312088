import { describe, expect, it } from 'vitest';
import { updateNotes, updateRowView, type UpdateViewLike } from './update';

const notes = updateNotes('updates.example.org');
const view = (v: Partial<UpdateViewLike>): UpdateViewLike => ({
  state: 'idle',
  version: null,
  notes: null,
  problem: null,
  ...v,
});

describe('updateRowView', () => {
  it.each([
    [view({}), 'Updates', 'Glyfo looks by itself every few hours.', 'Check for updates', false, false],
    [view({ state: 'checking' }), 'Updates', 'Asking updates.example.org\u2026', 'Check for updates', false, true],
    [view({ state: 'current' }), 'Updates', 'This is the newest version.', 'Check for updates', false, false],
    [
      view({ state: 'available', version: '0.2.0', notes: 'Combinations.' }),
      'Version 0.2.0 is out',
      'Combinations.',
      'Install and relaunch',
      true,
      false,
    ],
    [view({ state: 'available', version: '0.2.0' }), 'Version 0.2.0 is out', 'Ready to install.', 'Install and relaunch', true, false],
    [
      view({ state: 'installing', version: '0.2.0', notes: 'Combinations.' }),
      'Version 0.2.0 is out',
      'Downloading. Glyfo restarts when it is done.',
      'Install and relaunch',
      true,
      true,
    ],
    [
      view({ state: 'failed', problem: 'updates.example.org gave no answer Glyfo can use.' }),
      'Updates',
      'updates.example.org gave no answer Glyfo can use.',
      'Check for updates',
      false,
      false,
    ],
    [view({ state: 'failed' }), 'Updates', null, 'Check for updates', false, false],
  ])('%o', (update, label, note, button, primary, disabled) => {
    const row = updateRowView(update, notes);
    expect(row).toMatchObject({ label, note, button, primary, disabled });
    expect(row.action).toBe(primary ? 'install' : 'check');
  });

  it("shows a problem over the step's own note", () => {
    const row = updateRowView(view({ state: 'current', problem: 'Something went wrong.' }), notes);
    expect(row.note).toBe('Something went wrong.');
  });
});
