/** The raised hand in each skin tone; index = `Settings.skinTone`. */
export const TONE_HANDS: readonly string[] = [
  '\u270B',
  '\u270B\u{1F3FB}',
  '\u270B\u{1F3FC}',
  '\u270B\u{1F3FD}',
  '\u270B\u{1F3FE}',
  '\u270B\u{1F3FF}',
];

/** index = `Settings.skinTone`. */
export const TONE_NAMES: readonly string[] = ['No skin tone', 'Light', 'Medium-light', 'Medium', 'Medium-dark', 'Dark'];

/** The skin tones as a choice: the hand shown, its name spoken; value = `Settings.skinTone`. */
export const TONE_OPTIONS: readonly { value: number; content: string; label: string }[] = TONE_HANDS.map((hand, i) => ({
  value: i,
  content: hand,
  label: TONE_NAMES[i],
}));
