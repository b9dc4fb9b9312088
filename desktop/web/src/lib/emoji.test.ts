import { describe, expect, it } from 'vitest';
import { CATALOG } from '../test/fakeApp';
import { baseEmoji, codepointText, itemNames, tonedGlyph } from './emoji';

const hand = CATALOG.emoji.find((e) => e.c === '✋')!;
const sun = CATALOG.emoji.find((e) => e.c === '☀️')!;

describe('emoji helpers', () => {
  it.each([
    [hand, 3, '✋🏽'],
    [hand, 0, '✋'],
    [hand, 6, '✋'],
    [sun, 3, '☀️'],
    [{ ...hand, t: ['', '', '', '', ''] }, 2, '✋'],
  ])('tonedGlyph(%#) gives the variant only when there is one', (emoji, tone, glyph) => {
    expect(tonedGlyph(emoji, tone)).toBe(glyph);
  });

  it.each([
    ['✋🏽', 'U+270B U+1F3FD'],
    ['☀️', 'U+2600 U+FE0F'],
    ['#', 'U+0023'],
    ['👩‍💻', 'U+1F469 U+200D U+1F4BB'],
  ])('codepointText(%s) lists code points, not UTF-16 units', (text, expected) => {
    expect(codepointText(text)).toBe(expected);
  });

  it('names every part of a combination', () => {
    expect(itemNames({ parts: [hand, sun] })).toBe('raised hand · sun');
  });

  it('finds the base emoji of a toned one, and leaves anything else', () => {
    expect(baseEmoji('👍🏿', CATALOG.emoji)).toBe('👍');
    expect(baseEmoji('🛸', CATALOG.emoji)).toBe('🛸');
  });
});
