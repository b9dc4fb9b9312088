// What a rejected bridge call means to the pages: a `Problem` to show, a sentence, or, for
// calls nobody waits on, a note in the development console.
import type { Problem } from '../shell/types';

export function isProblem(value: unknown): value is Problem {
  return typeof value === 'object' && value !== null && 'kind' in value && 'message' in value;
}

/** A command's rejection as a sentence for the user. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (isProblem(error)) return String(error.message);
  if (error instanceof Error) return error.message;
  return String(error);
}

/** A provider command's rejection as a `Problem`, whatever shape it arrived in. */
export function toProblem(error: unknown): Problem {
  return isProblem(error) ? error : { kind: 'other', message: errorText(error) };
}

/**
 * Runs a call whose outcome nobody waits for (hide, quit, a settings write the model will
 * echo). Its failure has no one to tell, so it is logged in development and dropped otherwise.
 */
export function fireAndForget(call: Promise<unknown>, log: (...data: unknown[]) => void = console.warn): void {
  call.catch((error: unknown) => {
    if (import.meta.env.DEV) log('bridge call failed:', errorText(error));
  });
}
