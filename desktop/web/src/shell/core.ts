// Calls one native command through the page internals. Loaded on demand, and
// only inside the program.

function internals(): GlyfoInternals {
  const found = window.__GLYFO_INTERNALS__;
  if (!found) throw new Error('Not running inside Glyfo.');
  return found;
}

export function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  return internals().invoke(cmd, args) as Promise<T>;
}
