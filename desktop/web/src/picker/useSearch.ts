import { useEffect, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import type { App, ProviderId } from '../shell/types';
import { toProblem } from '../lib/problems';
import { useLatest } from '../lib/latest';
import { SUGGEST_DELAY, type SuggestionState } from './model';

/** UTF-16 code units, so one emoji outside the BMP counts as two. */
const longEnough = (text: string) => text.trim().length >= 2;

// One object for each state without data: a render that finds the same state keeps the same
// object, so nothing that depends on it is drawn again.
const OFF: SuggestionState = { state: 'off' };
const IDLE: SuggestionState = { state: 'idle' };
const ASKING: SuggestionState = { state: 'asking' };
const NONE: string[] = [];

/** A provider's answer (or failure) for one query. */
interface SuggestAnswer {
  query: string;
  provider: ProviderId;
  state: SuggestionState;
}

/**
 * Searches on every change of the query and sends `suggest` once typing rests.
 * Where the page searches itself (`findNow`), the matches come with the render of the key
 * itself, so one render draws the letter and its matches; `find` is asked only where that
 * declines. The suggestions' state is read from the query in the same render, so a key sets
 * no state after it. Each run begins a new request (`useLatest`), so the answers of older runs
 * are dropped. `answered` turns true with the first answer (or failure) after the query stopped
 * being blank, so the view can stay as it is until there is something to show.
 */
export function useSearch(app: App, query: string, provider: ProviderId | null) {
  const [asked, setAsked] = useState(NONE);
  const [answered, setAnswered] = useState(false);
  const [suggested, setSuggested] = useState<SuggestAnswer | null>(null);
  const runs = useLatest();
  const searching = query.trim() !== '';
  const suggesting = provider !== null && searching && longEnough(query);
  const now = useMemo(() => (searching ? app.findNow?.(query) : undefined), [app, query, searching]);
  const matches = now ?? asked;
  const drawn = answered || now !== undefined;
  const suggestion = !provider
    ? OFF
    : !suggesting
      ? IDLE
      : suggested?.query === query && suggested.provider === provider
        ? suggested.state
        : ASKING;
  // The answer last drawn, kept in view while the command answers a text the page declines.
  const shown = useRef({ matches, drawn });

  useEffect(() => {
    const fresh = runs.begin();
    if (!searching) {
      // Unchanged values: React then renders nothing again.
      setAsked(NONE);
      setAnswered(false);
      return;
    }
    if (now === undefined) {
      setAsked(shown.current.matches);
      setAnswered(shown.current.drawn);
      app.find(query).then(
        fresh((found) => {
          // Drawn in this task: a scheduled render would wait out the frame that is due.
          flushSync(() => {
            setAsked(found);
            setAnswered(true);
          });
        }),
        fresh(() => setAnswered(true)),
      );
    }
    if (!provider || !suggesting) return;
    const timer = setTimeout(() => {
      const answer = (state: SuggestionState) => setSuggested({ query, provider, state });
      app.suggest(query).then(
        fresh((found) => answer({ state: 'done', found })),
        fresh((error: unknown) => answer({ state: 'failed', problem: toProblem(error) })),
      );
    }, SUGGEST_DELAY);
    return () => clearTimeout(timer);
  }, [app, query, searching, suggesting, now, provider, runs]);

  // After the search's own effect, which reads what the render before drew.
  useEffect(() => {
    shown.current = { matches, drawn };
  }, [matches, drawn]);

  return { matches, suggestion, searching, answered: drawn };
}
