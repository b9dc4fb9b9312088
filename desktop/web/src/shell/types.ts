// The values exchanged with the native shell, in their JSON forms.

export type ProviderId = 'anthropic' | 'vek';
export type Theme = 'system' | 'light' | 'dark';
export type EnterCopies = 'emoji' | 'shortcode';
/** What `copy` puts on the clipboard. */
export type CopyWhat = EnterCopies | 'codepoint';
export type RevealWhat = 'configuration' | 'log';

export interface Settings {
  provider: ProviderId | null;
  anthropicModel: string;
  vekModel: string;
  shortcut: string;
  theme: Theme;
  /** 0 (none) to 5. */
  skinTone: number;
  enterCopies: EnterCopies;
  closeAfterCopy: boolean;
}

export interface ProviderView {
  id: ProviderId;
  name: string;
  model: string;
  defaultModel: string;
  /** Four bullets and the key's last four characters; null without a stored key. */
  keyHint: string | null;
}

export type InputKind = 'typed' | 'selection' | 'clipboard';
export type Availability = 'ready' | 'needsPermission' | 'notBuilt';

/** A text handed to the picker when it is shown. */
export interface Input {
  kind: InputKind;
  text: string;
}

export interface InputInfo {
  kind: InputKind;
  name: string;
  note: string;
  availability: Availability;
}

export type Step = 'idle' | 'checking' | 'current' | 'available' | 'installing' | 'failed';

export interface UpdateView {
  state: Step;
  version: string | null;
  notes: string | null;
  problem: string | null;
}

/** The state snapshot the shell publishes with the `model` event. */
export interface PageModel {
  version: string;
  settings: Settings;
  shortcutKeys: string[];
  shortcutProblem: string | null;
  /** What a desktop's own keyboard shortcut runs to show the picker. */
  shortcutCommand: string;
  configProblem: string | null;
  providers: ProviderView[];
  inputs: InputInfo[];
  /** At most 16 emoji strings, most used first, in the user's skin tone. */
  frequent: string[];
  update: UpdateView;
}

export type ProblemKind = 'noKey' | 'badKey' | 'badModel' | 'limited' | 'offline' | 'declined' | 'other';

/** The error value of the provider commands (`suggest`, `testProvider`, `listModels`). */
export interface Problem {
  kind: ProblemKind;
  message: string;
}

/** The answer of `suggest`: catalog strings, no skin tone applied. */
export interface Suggested {
  emoji: string[];
  combos: string[][];
}

/** One catalog record. */
export interface Emoji {
  /** The emoji string. */
  c: string;
  /** English name. */
  n: string;
  /** Group id. */
  g: number;
  /** Shortcodes without colons; the first is the one copied. */
  s: string[];
  /** Keywords, English first, then German. */
  k: string[];
  /** The five skin-tone variants; absent for an emoji that takes no tone. */
  t?: string[];
}

export interface Group {
  id: number;
  name: string;
}

export interface Catalog {
  groups: Group[];
  emoji: Emoji[];
}

export const SECTION_IDS = ['ai', 'shortcut', 'picker', 'input', 'appearance', 'about'] as const;
/** A settings section id. */
export type Section = (typeof SECTION_IDS)[number];

export type Unsubscribe = () => void;

/**
 * The back end both pages talk to: the native shell inside the program, the
 * preview back end in a plain browser. Every method maps to one command.
 * Failures reject with the command's error value unchanged: a message string,
 * or a `Problem` for the three provider commands.
 */
export interface App {
  model(): Promise<PageModel>;
  onModel(handler: (model: PageModel) => void): Unsubscribe;
  onShown(handler: (input: Input | null) => void): Unsubscribe;
  /** The payload is whatever text the shell was given; check it is a known section. */
  onSection(handler: (section: string) => void): Unsubscribe;
  catalog(): Promise<Catalog>;
  find(text: string): Promise<string[]>;
  /**
   * `find`'s answer in the calling task, where the page searches itself; undefined where only
   * the command can answer (no search module, a text over its limit).
   */
  findNow?(text: string): string[] | undefined;
  /**
   * Has a screen reader say `text` now, wherever the focus is; absent where the page alone
   * can tell (a browser follows the page's live region).
   */
  announce?(text: string): Promise<void>;
  suggest(text: string): Promise<Suggested>;
  testProvider(provider: ProviderId): Promise<string[]>;
  listModels(provider: ProviderId): Promise<string[]>;
  /** Resolves with the text that went to the clipboard. */
  copy(spelling: string, what: CopyWhat): Promise<string>;
  clearUsage(): Promise<void>;
  setSettings(settings: Settings): Promise<void>;
  setKey(provider: ProviderId, key: string): Promise<void>;
  removeKey(provider: ProviderId): Promise<void>;
  openKeyPage(provider: ProviderId): Promise<void>;
  hidePicker(): Promise<void>;
  openSettings(section?: string): Promise<void>;
  closeSettings(): Promise<void>;
  reveal(what: RevealWhat): Promise<void>;
  quit(): Promise<void>;
  checkForUpdate(): Promise<void>;
  installUpdate(): Promise<void>;
}
