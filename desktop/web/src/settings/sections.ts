export const SECTIONS = [
  { id: 'ai', label: 'AI', icon: 'spark' },
  { id: 'shortcut', label: 'Shortcut', icon: 'keyboard' },
  { id: 'picker', label: 'Picker', icon: 'grid' },
  { id: 'input', label: 'Input', icon: 'input' },
  { id: 'appearance', label: 'Appearance', icon: 'theme' },
  { id: 'about', label: 'About', icon: 'info' },
] as const;

export type SectionId = (typeof SECTIONS)[number]['id'];

export function isSection(value: unknown): value is SectionId {
  return typeof value === 'string' && SECTIONS.some((s) => s.id === value);
}

/** The section a freshly loaded window opens at: the address fragment names it. */
export function sectionFromHash(hash: string): SectionId {
  const id = hash.startsWith('#') ? hash.slice(1) : hash;
  return isSection(id) ? id : 'ai';
}
