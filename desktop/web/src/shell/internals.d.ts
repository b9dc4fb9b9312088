// What the desktop layer injects into every page of the program at document start.
interface GlyfoInternals {
  invoke(cmd: string, args?: object): Promise<unknown>;
  registerCallback(fn: (payload: unknown) => void): number;
  unregisterCallback(id: number): void;
}

interface Window {
  readonly __GLYFO_INTERNALS__?: GlyfoInternals;
}
