// What a key press in the picker does. Command is the Super key here
// (`metaKey`), Option the Alt key (`altKey`); Shift and Control are not looked at.
import type { CopyWhat, EnterCopies } from '../shell/types';

export interface KeyPress {
  key: string;
  metaKey: boolean;
  altKey: boolean;
  /** The press happened in the search field. */
  inField: boolean;
  /** The field's text and caret (start of its selection). */
  fieldValue: string;
  caret: number | null;
}

export interface KeyContext {
  tonesOpen: boolean;
  query: string;
  selection: number;
  enterCopies: EnterCopies;
}

export type KeyAction =
  | { type: 'closeTones' }
  | { type: 'hide' }
  | { type: 'clear' }
  | { type: 'copy'; what: CopyWhat }
  | { type: 'vertical'; d: -1 | 1 }
  | { type: 'sideways'; d: -1 | 1 }
  | { type: 'openSettings' }
  | { type: 'quit' };

const other = (what: EnterCopies): EnterCopies => (what === 'emoji' ? 'shortcode' : 'emoji');

/** Enter: Option copies code points, Command the other of the two forms. */
export function enterWhat(enterCopies: EnterCopies, command: boolean, option: boolean): CopyWhat {
  if (option) return 'codepoint';
  return command ? other(enterCopies) : enterCopies;
}

/** A click ignores `enterCopies`. */
export function clickWhat(command: boolean, option: boolean): CopyWhat {
  if (option) return 'codepoint';
  return command ? 'shortcode' : 'emoji';
}

/** Left and Right move the caret while the user edits inside the text. */
export function canMoveSideways(press: KeyPress): boolean {
  if (!press.inField || press.fieldValue === '') return true;
  return press.key === 'ArrowRight' && press.caret === press.fieldValue.length;
}

/** The action of a key press, or null when the browser should have it. */
export function keyAction(press: KeyPress, ctx: KeyContext): KeyAction | null {
  switch (press.key) {
    case 'Escape':
      if (ctx.tonesOpen) return { type: 'closeTones' };
      return ctx.query === '' ? { type: 'hide' } : { type: 'clear' };
    case 'Enter':
      return { type: 'copy', what: enterWhat(ctx.enterCopies, press.metaKey, press.altKey) };
    case 'ArrowDown':
      return { type: 'vertical', d: 1 };
    case 'ArrowUp':
      return { type: 'vertical', d: -1 };
    case 'ArrowRight':
      return canMoveSideways(press) ? { type: 'sideways', d: 1 } : null;
    case 'ArrowLeft':
      return canMoveSideways(press) && ctx.selection > 0 ? { type: 'sideways', d: -1 } : null;
  }
  if (press.metaKey && press.key === ',') return { type: 'openSettings' };
  if (press.metaKey && press.key.toLowerCase() === 'q') return { type: 'quit' };
  return null;
}
