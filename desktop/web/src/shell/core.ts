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

/**
 * The answer of the page function `name` (a command's twin answered inside this page's own
 * process, in the calling task), or undefined where there is none or it declines: then the
 * command is asked instead.
 */
export function callLocal<T = unknown>(name: string, text: string): T | undefined {
  const answer = internals().local?.[name]?.(text);
  return answer == null ? undefined : (JSON.parse(answer) as T);
}
