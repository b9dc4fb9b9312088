import { describe, expect, it } from 'vitest';
import { MODIFIERS, NAMED_KEYS } from '../lib/shortcutKeys';
import { desktopBindingCommand, keyName, shortcutText } from './shortcut';

describe('keyName', () => {
  it.each([
    ['KeyA', 'A'],
    ['KeyZ', 'Z'],
    ['Digit0', '0'],
    ['Digit9', '9'],
    ['F1', 'F1'],
    ['F20', 'F20'],
    ['ArrowUp', 'Up'],
    ['ArrowLeft', 'Left'],
    ['Space', 'Space'],
    ['Backquote', 'Backquote'],
    ['BracketRight', 'BracketRight'],
    ['PageDown', 'PageDown'],
  ])('%s is %s', (code, name) => {
    expect(keyName(code)).toBe(name);
  });

  it.each([
    'ShiftLeft',
    'MetaRight',
    'ControlLeft',
    'AltRight',
    'Escape',
    'Numpad5',
    'NumpadEnter',
    'F0',
    'F21',
    'F01',
    'Keya',
    'KeyAB',
    'Insert',
    'IntlBackslash',
    '',
  ])('%s has no name', (code) => {
    expect(keyName(code)).toBeNull();
  });

  // The table the native side checks shortcuts with: every named key it accepts can be recorded.
  it.each(NAMED_KEYS.map((key) => [key.code, key.name]))('%s records the table key %s', (code, name) => {
    expect(keyName(code)).toBe(name);
  });
});

describe('shortcutText', () => {
  const none = { ctrlKey: false, altKey: false, shiftKey: false, metaKey: false };
  it.each([
    [{ ...none, code: 'KeyK', metaKey: true, shiftKey: true }, 'Shift+Super+K'],
    [{ ...none, code: 'F5', ctrlKey: true, shiftKey: true }, 'Control+Shift+F5'],
    [{ ...none, code: 'Backquote', metaKey: true }, 'Super+Backquote'],
    [{ ctrlKey: true, altKey: true, shiftKey: true, metaKey: true, code: 'KeyE' }, 'Control+Alt+Shift+Super+E'],
    // A key alone is sent as is: the shell's check explains what is missing.
    [{ ...none, code: 'KeyE' }, 'E'],
  ])('%o gives %s', (press, text) => {
    expect(shortcutText(press)).toBe(text);
  });

  it.each(MODIFIERS.map((modifier) => [modifier.held, modifier.name]))('%s held writes %s', (held, name) => {
    expect(shortcutText({ ...none, code: 'KeyE', [held]: true })).toBe(`${name}+E`);
  });

  it('ignores a keypad key whatever the modifiers', () => {
    expect(shortcutText({ ...none, code: 'Numpad1', metaKey: true, altKey: true })).toBeNull();
  });
});

describe('desktopBindingCommand', () => {
  it.each([
    [{ shortcutProblem: null, shortcutCommand: 'glyfo' }, null],
    [{ shortcutProblem: 'Your desktop did not give Glyfo a global shortcut.', shortcutCommand: 'glyfo' }, 'glyfo'],
    [{ shortcutProblem: 'Your desktop did not give Glyfo a global shortcut.', shortcutCommand: '' }, null],
  ])('%o gives %s', (model, command) => {
    expect(desktopBindingCommand(model)).toBe(command);
  });
});
