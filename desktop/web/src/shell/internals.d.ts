// What the desktop layer injects into every page of the program at document start.
interface GlyfoInternals {
  invoke(cmd: string, args?: object): Promise<unknown>;
  registerCallback(fn: (payload: unknown) => void): number;
  unregisterCallback(id: number): void;
  /** Page functions answered in the page's own web process (absent where the module is). */
  readonly local?: Readonly<Record<string, ((text: string) => string | null) | undefined>>;
}

interface Window {
  readonly __GLYFO_INTERNALS__?: GlyfoInternals;
}
