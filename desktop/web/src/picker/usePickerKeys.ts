import type { Dispatch, KeyboardEvent, RefObject, SetStateAction } from 'react';
import type { App, CopyWhat } from '../shell/types';
import { fireAndForget } from '../lib/problems';
import { keyAction, type KeyContext } from './keys';
import { moveSideways, moveVertical } from './model';

export interface PickerKeys extends KeyContext {
  app: App;
  field: RefObject<HTMLInputElement | null>;
  /** The shown items' flat positions, row by row, and their count. */
  rows: readonly number[][];
  count: number;
  setTonesOpen: Dispatch<SetStateAction<boolean>>;
  setQuery: Dispatch<SetStateAction<string>>;
  setSelection: Dispatch<SetStateAction<number>>;
  copySelected: (what: CopyWhat) => void;
}

/** The picker's key handler: what `keyAction` decides, carried out. */
export function usePickerKeys(keys: PickerKeys) {
  const { app, field, rows, count, setTonesOpen, setQuery, setSelection, copySelected } = keys;
  return (event: KeyboardEvent<HTMLElement>) => {
    // Keys that confirm or cancel an input method's composition belong to it, and so do
    // keys a control inside already took (the arrows in the skin tone popover).
    if (event.nativeEvent.isComposing || event.defaultPrevented) return;
    const inField = event.target === field.current;
    const action = keyAction(
      {
        key: event.key,
        metaKey: event.metaKey,
        altKey: event.altKey,
        inField,
        fieldValue: field.current?.value ?? '',
        caret: inField ? (field.current?.selectionStart ?? null) : null,
      },
      keys,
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
        return copySelected(action.what);
      case 'vertical':
        return setSelection((s) => moveVertical(rows, s, action.d, count));
      case 'sideways':
        return setSelection((s) => moveSideways(s, action.d, count));
      case 'openSettings':
        return void fireAndForget(app.openSettings());
      case 'quit':
        return void fireAndForget(app.quit());
    }
  };
}
