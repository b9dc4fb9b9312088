import { isProblem, type Problem } from './shared';

/** A command's rejection as a sentence for the user. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (isProblem(error)) return String(error.message);
  if (error instanceof Error) return error.message;
  return String(error);
}

/** A provider command's rejection as a `Problem`, whatever shape it arrived in. */
export function toProblem(error: unknown): Problem {
  return isProblem(error) ? (error as Problem) : ({ kind: 'other', message: errorText(error) } as Problem);
}
