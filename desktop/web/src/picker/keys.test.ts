import { describe, expect, it } from 'vitest';
import { clickWhat, keyAction, type KeyContext, type KeyPress } from './keys';

const press = (key: string, change: Partial<KeyPress> = {}): KeyPress => ({
  key,
  metaKey: false,
  altKey: false,
  inField: true,
  fieldValue: '',
  caret: 0,
  ...change,
});
const ctx = (change: Partial<KeyContext> = {}): KeyContext => ({
  tonesOpen: false,
  query: '',
  selection: 3,
  enterCopies: 'emoji',
  ...change,
});

describe('picker keys', () => {
  it.each<[string, KeyPress, KeyContext, ReturnType<typeof keyAction>]>([
    ['Escape with the popover open closes it', press('Escape'), ctx({ tonesOpen: true, query: 'x' }), { type: 'closeTones' }],
    ['Escape on an empty query hides', press('Escape'), ctx(), { type: 'hide' }],
    ['Escape on spaces clears (only an exactly empty query hides)', press('Escape'), ctx({ query: '  ' }), { type: 'clear' }],
    ['Enter copies what Enter copies', press('Enter'), ctx(), { type: 'copy', what: 'emoji' }],
    ['Enter with shortcode set', press('Enter'), ctx({ enterCopies: 'shortcode' }), { type: 'copy', what: 'shortcode' }],
    ['Command-Enter copies the other form', press('Enter', { metaKey: true }), ctx(), { type: 'copy', what: 'shortcode' }],
    ['Command-Enter with shortcode set copies the emoji', press('Enter', { metaKey: true }), ctx({ enterCopies: 'shortcode' }), { type: 'copy', what: 'emoji' }],
    ['Option-Enter copies code points whatever is set', press('Enter', { altKey: true, metaKey: true }), ctx({ enterCopies: 'shortcode' }), { type: 'copy', what: 'codepoint' }],
    ['Down', press('ArrowDown'), ctx(), { type: 'vertical', d: 1 }],
    ['Up', press('ArrowUp'), ctx(), { type: 'vertical', d: -1 }],
    ['Right in an empty field', press('ArrowRight'), ctx(), { type: 'sideways', d: 1 }],
    ['Right with the caret at the end of the text', press('ArrowRight', { fieldValue: 'sun', caret: 3 }), ctx(), { type: 'sideways', d: 1 }],
    ['Right inside the text moves the caret', press('ArrowRight', { fieldValue: 'sun', caret: 1 }), ctx(), null],
    ['Left inside the text moves the caret, even at its end', press('ArrowLeft', { fieldValue: 'sun', caret: 3 }), ctx(), null],
    ['Left outside the field', press('ArrowLeft', { inField: false, fieldValue: 'sun' }), ctx(), { type: 'sideways', d: -1 }],
    ['Left at position 0 is left alone', press('ArrowLeft'), ctx({ selection: 0 }), null],
    ['Command-comma opens the settings', press(',', { metaKey: true }), ctx(), { type: 'openSettings' }],
    ['Command-Q quits', press('q', { metaKey: true }), ctx(), { type: 'quit' }],
    ['q alone is typing', press('q'), ctx(), null],
    ['Tab is not handled', press('Tab'), ctx(), null],
  ])('%s', (_, key, context, action) => {
    expect(keyAction(key, context)).toEqual(action);
  });

  it.each([
    [false, false, 'emoji'],
    [true, false, 'shortcode'],
    [false, true, 'codepoint'],
    [true, true, 'codepoint'],
  ] as const)('a click with Command %s and Option %s copies %s', (command, option, what) => {
    expect(clickWhat(command, option)).toBe(what);
  });
});
