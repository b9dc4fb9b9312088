import { useState } from 'react';
import type { App, CopyWhat } from '../shell/types';
import { fireAndForget } from '../lib/problems';
import { COPIED_TIME, type PickerItem } from './model';

/**
 * Copies an item through the app and keeps what was copied: `copied` for the flash that
 * lasts COPIED_TIME, after which the picker hides when `closeAfterCopy` says so, and `note`
 * for the announcement, which outlasts the flash so that a reader that comes to it late
 * still finds it.
 */
export function useCopy(app: App, spell: (item: PickerItem) => string, closeAfterCopy: boolean, start: string | null) {
  const [copied, setCopied] = useState<string | null>(start);
  const [note, setNote] = useState<string | null>(start);

  const copy = (item: PickerItem | null, what: CopyWhat) => {
    if (!item) return;
    app.copy(spell(item), what).then(
      (text) => {
        setCopied(text);
        setNote(text);
        setTimeout(() => {
          setCopied(null);
          if (closeAfterCopy) fireAndForget(app.hidePicker());
        }, COPIED_TIME);
      },
      () => {},
    );
  };
  /** A new query: the announcement is over. */
  const forgetNote = () => setNote(null);
  /** A new visit: neither flash nor announcement. */
  const reset = () => {
    setCopied(null);
    setNote(null);
  };
  return { copied, note, copy, forgetNote, reset };
}
