import type { Emoji } from '../shell/types';

/** The emoji in the given skin tone (1–5) when it has that variant, else as it is. */
export function tonedGlyph(emoji: Emoji, tone: number): string {
  if (tone >= 1 && tone <= 5) {
    const variant = emoji.t?.[tone - 1];
    if (variant) return variant;
  }
  return emoji.c;
}

/** "U+1F44D U+1F3FD": every code point, upper-case hex, at least four digits. */
export function codepointText(text: string): string {
  const out: string[] = [];
  for (const ch of text) out.push('U+' + ch.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0'));
  return out.join(' ');
}

/** The names of an item's parts: "rocket · party popper". */
export function itemNames(item: { parts: readonly Emoji[] }): string {
  return item.parts.map((part) => part.n).join(' \u00B7 ');
}

/** The catalog emoji that has `text` as one of its tone variants, else `text`. */
export function baseEmoji(text: string, catalog: readonly Emoji[]): string {
  for (const emoji of catalog) if (emoji.t?.includes(text)) return emoji.c;
  return text;
}
