import { describe, expect, it } from 'vitest';
import { sectionFromHash } from './sections';

describe('sectionFromHash', () => {
  it.each([
    ['#about', 'about'],
    ['#shortcut', 'shortcut'],
    ['', 'ai'],
    ['#', 'ai'],
    ['#About', 'ai'],
    ['#settings', 'ai'],
    ['#about?x', 'ai'],
  ])('%j opens %s', (hash, section) => {
    expect(sectionFromHash(hash)).toBe(section);
  });
});
