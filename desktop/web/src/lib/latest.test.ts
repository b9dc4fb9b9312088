import { describe, expect, it } from 'vitest';
import { latest, type Latest } from './latest';

/** Starts two requests and returns what their answers let through after `between` ran. */
function answersOf(between: (l: Latest) => void) {
  const l = latest();
  const seen: string[] = [];
  const first = l.begin()((text: string) => seen.push(text));
  const second = l.begin()((text: string) => seen.push(text));
  between(l);
  first('first');
  second('second');
  return seen;
}

describe('latest', () => {
  it.each([
    ['only the newest request answers', () => {}, ['second']],
    ['a drop silences every request so far', (l: Latest) => l.drop(), []],
    ['a request begun after the others silences them all', (l: Latest) => void l.begin(), []],
  ])('%s', (_, between, expected) => {
    expect(answersOf(between)).toEqual(expected);
  });

  it('lets a request answer more than once, with its arguments, until a newer one begins', () => {
    const l = latest();
    const seen: [number, string][] = [];
    const fresh = l.begin();
    const onValue = fresh((n: number, s: string) => seen.push([n, s]));
    const onError = fresh((error: string) => seen.push([-1, error]));
    onValue(1, 'a');
    onError('late');
    l.begin();
    onValue(2, 'b');
    expect(seen).toEqual([
      [1, 'a'],
      [-1, 'late'],
    ]);
  });

  it('keeps one ticket count per instance', () => {
    const a = latest();
    const b = latest();
    const seen: string[] = [];
    const fromA = a.begin()(() => seen.push('a'));
    b.begin();
    b.drop();
    fromA();
    expect(seen).toEqual(['a']);
  });
});
