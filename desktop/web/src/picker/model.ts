// The picker's view records and the pure functions that lay them out.
import type { Catalog, Emoji, Problem, Suggested } from '../shell/types';
import { baseEmoji } from '../lib/emoji';
import { QUERY_BYTES } from '../shell/commands';

/** Cells per row, and placeholder cells while asking. */
export const COLUMNS = 8;
/** Quiet time after the last change of the query before suggestions are asked for. */
export const SUGGEST_DELAY = 400;
/** How long "Copied …" stays. */
export const COPIED_TIME = 550;

/**
 * The most the search field holds, in UTF-16 code units. Each takes at most three bytes of
 * UTF-8, so whatever the field holds is a query `find` takes; far more than anyone types, and
 * a pasted book is cut at once instead of being searched for seconds.
 */
export const QUERY_FIELD_LIMIT = Math.floor(QUERY_BYTES / 3);

/** The text cut to `limit` UTF-16 units, never between the two halves of a surrogate pair. */
export function cutText(text: string, limit: number): string {
  if (text.length <= limit) return text;
  if (limit <= 0) return '';
  return text.slice(0, /[\uD800-\uDBFF]/.test(text[limit - 1]) ? limit - 1 : limit);
}

/** The text cut to QUERY_FIELD_LIMIT. */
export const cutQuery = (text: string): string => cutText(text, QUERY_FIELD_LIMIT);

export const GROUP_ICONS = {
  0: 'face',
  1: 'person',
  3: 'leaf',
  4: 'cup',
  5: 'plane',
  6: 'ball',
  7: 'bulb',
  8: 'symbols',
  9: 'flag',
} as const;

/** One cell: a single emoji, or a combination of two or three. */
export interface PickerItem {
  key: string;
  parts: Emoji[];
}

export interface PickerSection {
  id: string;
  title: string;
  items: PickerItem[];
  /** Comes from the AI provider. */
  marked: boolean;
  /** One row of wider cells (combinations). */
  wide: boolean;
}

export type SuggestionState =
  | { state: 'idle' }
  | { state: 'off' }
  | { state: 'asking' }
  | { state: 'done'; found: Suggested }
  | { state: 'failed'; problem: Problem };

export type EntryMap = ReadonlyMap<string, Emoji>;

export function entryMap(catalog: Catalog): EntryMap {
  const map = new Map<string, Emoji>();
  for (const emoji of catalog.emoji) map.set(emoji.c, emoji);
  return map;
}

/** Looks each string up exactly; unknown strings are dropped. */
export function entries(map: EntryMap, list: readonly string[]): Emoji[] {
  const out: Emoji[] = [];
  for (const text of list) {
    const found = map.get(text);
    if (found) out.push(found);
  }
  return out;
}

const single = (emoji: Emoji): PickerItem => ({ key: emoji.c, parts: [emoji] });

function section(id: string, title: string, items: PickerItem[], marked = false, wide = false): PickerSection {
  return { id, title, items, marked, wide };
}

/** The kinds of section a search answer has, in the order it has them. */
export const RESULT_KINDS = [
  { id: 'suggested', title: 'Suggested', marked: true, wide: false },
  { id: 'combos', title: 'Combinations', marked: true, wide: true },
  { id: 'matches', title: 'Matches', marked: false, wide: false },
] as const satisfies readonly Omit<PickerSection, 'items'>[];

export type ResultKind = (typeof RESULT_KINDS)[number];

/** Sections while the query is not blank: those of RESULT_KINDS that have items. */
export function searchSections(map: EntryMap, matches: readonly string[], suggestion: SuggestionState): PickerSection[] {
  const [suggestedKind, combosKind, matchesKind] = RESULT_KINDS;
  const out: PickerSection[] = [];
  const suggested = suggestion.state === 'done' ? entries(map, suggestion.found.emoji) : [];
  if (suggested.length) out.push({ ...suggestedKind, items: suggested.map(single) });
  if (suggestion.state === 'done') {
    const combos: PickerItem[] = [];
    for (const combo of suggestion.found.combos) {
      const parts = entries(map, combo);
      if (parts.length >= 2) combos.push({ key: parts.map((p) => p.c).join(''), parts });
    }
    if (combos.length) out.push({ ...combosKind, items: combos });
  }
  const shown = new Set(suggested.map((e) => e.c));
  const found = entries(map, matches).filter((e) => !shown.has(e.c));
  if (found.length) out.push({ ...matchesKind, items: found.map(single) });
  return out;
}

/** Every non-empty group of the catalog as a section, in catalog order. */
export function groupSections(catalog: Catalog): PickerSection[] {
  const out: PickerSection[] = [];
  const byGroup = new Map<number, PickerItem[]>();
  for (const emoji of catalog.emoji) {
    let list = byGroup.get(emoji.g);
    if (!list) byGroup.set(emoji.g, (list = []));
    list.push(single(emoji));
  }
  for (const group of catalog.groups) {
    const items = byGroup.get(group.id);
    if (items?.length) out.push(section(`group-${group.id}`, group.name, items));
  }
  return out;
}

/**
 * Sections while the query is blank: frequently used, then every group. Pass the groups made
 * once per catalog, so that a new list of frequent emoji leaves the group sections as they were.
 */
export function browseSections(
  catalog: Catalog,
  map: EntryMap,
  frequent: readonly string[],
  groups: readonly PickerSection[] = groupSections(catalog),
): PickerSection[] {
  // Frequent emoji arrive in the user's tone; cells show them toned again from the base.
  const bases = frequent.map((text) => (map.has(text) ? text : baseEmoji(text, catalog.emoji)));
  const recent = entries(map, bases);
  return recent.length ? [section('frequent', 'Frequently used', recent.map(single)), ...groups] : [...groups];
}

export function flatten(sections: readonly PickerSection[]): PickerItem[] {
  return sections.flatMap((s) => s.items);
}

/** Flat positions, row by row; a wide section is one row, no row spans two sections. */
export function buildRows(sections: readonly PickerSection[], columns = COLUMNS): number[][] {
  const rows: number[][] = [];
  let position = 0;
  for (const s of sections) {
    const size = s.wide ? Math.max(s.items.length, 1) : columns;
    for (let start = 0; start < s.items.length; start += size) {
      const row: number[] = [];
      for (let i = start; i < Math.min(start + size, s.items.length); i++) row.push(position + i);
      rows.push(row);
    }
    position += s.items.length;
  }
  return rows;
}

/** The flat position of a section's first item; null when the section is not shown. */
export function sectionStart(sections: readonly PickerSection[], id: string): number | null {
  let offset = 0;
  for (const s of sections) {
    if (s.id === id) return offset;
    offset += s.items.length;
  }
  return null;
}

export function clampSelection(selection: number, count: number): number {
  return Math.max(0, Math.min(selection, count - 1));
}

export function moveSideways(selection: number, d: -1 | 1, count: number): number {
  if (count === 0) return selection;
  return clampSelection(clampSelection(selection, count) + d, count);
}

/** Up or down one row, keeping the column where the target row is long enough; no wrap. */
export function moveVertical(rows: readonly number[][], selection: number, d: -1 | 1, count: number): number {
  if (count === 0) return selection;
  const at = clampSelection(selection, count);
  const rowIndex = rows.findIndex((row) => row.includes(at));
  const target = rows[rowIndex + d];
  if (rowIndex < 0 || !target) return selection;
  const column = rows[rowIndex].indexOf(at);
  return target[Math.min(column, target.length - 1)];
}
