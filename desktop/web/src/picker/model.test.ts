import { describe, expect, it } from 'vitest';
import type { Emoji } from '../shell/types';
import { CATALOG } from '../test/fakeApp';
import {
  browseSections,
  groupSections,
  buildRows,
  cutQuery,
  entryMap,
  flatten,
  moveSideways,
  moveVertical,
  QUERY_FIELD_LIMIT,
  searchSections,
  type PickerSection,
} from './model';
import { QUERY_BYTES } from '../shell/commands';

const emoji = (c: string): Emoji => ({ c, n: c, g: 0, s: [c], k: [] });
const items = (n: number, prefix: string) =>
  Array.from({ length: n }, (_, i) => ({ key: `${prefix}${i}`, parts: [emoji(`${prefix}${i}`)] }));
const section = (id: string, n: number, wide = false): PickerSection => ({
  id,
  title: id,
  items: items(n, id),
  marked: false,
  wide,
});

// Suggested (8) → Combinations (2, one row) → Matches (13).
const LAYOUT = [section('suggested', 8), section('combos', 2, true), section('matches', 13)];
const ROWS = buildRows(LAYOUT);
const COUNT = flatten(LAYOUT).length;

describe('rows', () => {
  it('cuts sections into rows of eight, keeps a wide section in one row and never spans sections', () => {
    expect(ROWS).toEqual([
      [0, 1, 2, 3, 4, 5, 6, 7],
      [8, 9],
      [10, 11, 12, 13, 14, 15, 16, 17],
      [18, 19, 20, 21, 22],
    ]);
    expect(buildRows([section('a', 3), section('b', 3)])).toEqual([[0, 1, 2], [3, 4, 5]]);
  });
});

describe('vertical moves', () => {
  it.each([
    ['the sixth cell down onto the two combinations lands on the second', 5, 1, 9],
    ['from the second combination down lands on index 1 of Matches', 9, 1, 11],
    ['up from Matches index 6 keeps the column as far as the row allows', 16, -1, 9],
    ['up from a combination keeps its column', 8, -1, 0],
    ['down into a short last row clamps to its end', 17, 1, 22],
    ['down on the last row does nothing', 20, 1, 20],
    ['up on the first row does nothing', 3, -1, 3],
    ['a selection beyond the end moves from the last item', 99, -1, 14],
  ])('%s', (_, from, d, to) => {
    expect(moveVertical(ROWS, from, d as -1 | 1, COUNT)).toBe(to);
  });

  it('does nothing on an empty list', () => {
    expect(moveVertical([], 0, 1, 0)).toBe(0);
  });
});

describe('sideways moves', () => {
  it.each([
    [7, 1, 8],
    [8, -1, 7],
    [22, 1, 22],
    [0, -1, 0],
    [99, -1, 21],
  ])('from %i by %i goes to %i, crossing rows and sections', (from, d, to) => {
    expect(moveSideways(from, d as -1 | 1, COUNT)).toBe(to);
  });
});

describe('sections while searching', () => {
  const map = entryMap(CATALOG);
  const ids = (s: PickerSection[]) => s.map((x) => [x.id, x.items.map((i) => i.key)]);

  it('puts suggestions first, keeps combinations with two known emoji and drops suggested emoji from Matches', () => {
    const sections = searchSections(map, ['🎉', '🥳', '🌞', 'nope'], {
      state: 'done',
      found: { emoji: ['🎉', '🚢', '🚀'], combos: [['🚀', '🎉'], ['🚢', '✅'], ['🚢', '🛸', '✅', '🎉']] },
    });
    expect(ids(sections)).toEqual([
      ['suggested', ['🎉', '🚀']],
      ['combos', ['🚀🎉', '✅🎉']],
      ['matches', ['🥳', '🌞']],
    ]);
    expect(sections[1]).toMatchObject({ marked: true, wide: true });
  });

  it.each(['idle', 'asking', 'off'] as const)('shows only matches while the suggestion is %s', (state) => {
    expect(ids(searchSections(map, ['🎉'], { state }))).toEqual([['matches', ['🎉']]]);
  });

  it('drops every empty section', () => {
    expect(searchSections(map, [], { state: 'done', found: { emoji: ['🛸'], combos: [['🚀', '🛸']] } })).toEqual([]);
  });
});

describe('sections while browsing', () => {
  const map = entryMap(CATALOG);

  it('shows frequent emoji in their base form, drops unknown ones, then every group in catalog order', () => {
    const sections = browseSections(CATALOG, map, ['👍🏽', '🎉', '🛸', '✋🏿']);
    expect(sections[0]).toMatchObject({ id: 'frequent', title: 'Frequently used' });
    expect(sections[0].items.map((i) => i.key)).toEqual(['👍', '🎉', '✋']);
    expect(sections.slice(1).map((s) => s.id)).toEqual(['group-0', 'group-1', 'group-3', 'group-5', 'group-6', 'group-8', 'group-9']);
    expect(sections[1].items.map((i) => i.key)).toEqual(['😀', '🥳']);
  });

  it('has no frequent section when every entry is unknown', () => {
    expect(browseSections(CATALOG, map, ['🛸'])[0].id).toBe('group-0');
  });

  it('puts the group sections it is given after any frequent list, unchanged', () => {
    const groups = groupSections(CATALOG);
    const withFrequent = browseSections(CATALOG, map, ['🎉'], groups);
    const without = browseSections(CATALOG, map, [], groups);
    withFrequent.slice(1).forEach((s, i) => expect(s).toBe(groups[i]));
    without.forEach((s, i) => expect(s).toBe(groups[i]));
  });
});

describe('cutQuery', () => {
  const limit = QUERY_FIELD_LIMIT;
  const bytes = (text: string) => new TextEncoder().encode(text).length;
  it.each([
    ['a short query', 'party', 'party'],
    ['exactly the limit', 'a'.repeat(limit), 'a'.repeat(limit)],
    ['one past the limit', 'a'.repeat(limit + 1), 'a'.repeat(limit)],
    ['a 4 MiB paste', 'x'.repeat(4 * 1024 * 1024), 'x'.repeat(limit)],
    ['an emoji across the end', 'a'.repeat(limit - 1) + '😀', 'a'.repeat(limit - 1)],
    ['an emoji just inside', 'a'.repeat(limit - 2) + '😀b', 'a'.repeat(limit - 2) + '😀'],
  ])('%s', (_, text, cut) => {
    expect(cutQuery(text)).toBe(cut);
  });

  it('leaves nothing the shell would refuse, in any script', () => {
    for (const unit of ['a', 'é', '漢', '😀']) {
      const cut = cutQuery(unit.repeat(limit));
      expect(bytes(cut)).toBeLessThanOrEqual(QUERY_BYTES);
      expect(cut.length).toBeGreaterThan(limit - 2);
    }
  });
});
