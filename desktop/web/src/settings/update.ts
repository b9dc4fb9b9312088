export type Step = 'idle' | 'checking' | 'current' | 'available' | 'installing' | 'failed';

export interface UpdateViewLike {
  state: Step;
  version: string | null;
  notes: string | null;
  problem: string | null;
}

export function updateNotes(updateHost: string): Record<Step, string> {
  return {
    idle: 'Glyfo looks by itself every few hours.',
    checking: `Asking ${updateHost}\u2026`,
    current: 'This is the newest version.',
    installing: 'Downloading. Glyfo restarts when it is done.',
    available: '',
    failed: '',
  };
}

export interface UpdateRowView {
  label: string;
  note: string | null;
  button: string;
  primary: boolean;
  disabled: boolean;
  action: 'check' | 'install';
}

/** What the update row shows for one update state. */
export function updateRowView(update: UpdateViewLike, notes: Record<Step, string>): UpdateRowView {
  const offered = update.state === 'available' || update.state === 'installing';
  let note: string | null;
  if (update.problem !== null) note = update.problem;
  else if (update.state === 'available') note = update.notes ?? 'Ready to install.';
  else note = notes[update.state] || null;
  return {
    label: !offered ? 'Updates' : update.version ? `Version ${update.version} is out` : 'A new version is out',
    note,
    button: offered ? 'Install and relaunch' : 'Check for updates',
    primary: offered,
    disabled: update.state === 'checking' || update.state === 'installing',
    action: offered ? 'install' : 'check',
  };
}
