import { useEffect, useMemo, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import type { App, ProviderId } from '../shell/types';
import { toProblem } from '../lib/problems';
import { useLatest } from '../lib/latest';
import { SUGGEST_DELAY, type SuggestionState } from './model';

/** UTF-16 code units, so one emoji outside the BMP counts as two. */
const longEnough = (text: string) => text.trim().length >= 2;

/**
 * Searches on every change of the query and sends `suggest` once typing rests.
 * Where the page searches itself (`findNow`), the matches come with the render of the key
 * itself, so one render draws the letter and its matches; `find` is asked only where that
 * declines. Each run begins a new request (`useLatest`), so the answers of older runs are dropped.
 * `answered` turns true with the first answer (or failure) after the query stopped being
 * blank, so the view can stay as it is until there is something to show.
 */
export function useSearch(app: App, query: string, provider: ProviderId | null) {
  const [asked, setAsked] = useState<string[]>([]);
  const [answered, setAnswered] = useState(false);
  const [suggestion, setSuggestion] = useState<SuggestionState>({ state: 'idle' });
  const runs = useLatest();
  const searching = query.trim() !== '';
  const now = useMemo(() => (searching ? app.findNow?.(query) : undefined), [app, query, searching]);
  const matches = now ?? asked;
  const drawn = answered || now !== undefined;
  // The answer last drawn, kept in view while the command answers a text the page declines.
  const shown = useRef({ matches, drawn });

  useEffect(() => {
    const fresh = runs.begin();
    if (!searching) {
      setAsked((then) => (then.length === 0 ? then : []));
      setAnswered(false);
      setSuggestion((then) => (then.state === 'idle' ? then : { state: 'idle' }));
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
    if (!provider || !longEnough(query)) {
      // The same state kept as it is: a fresh object would render the picker again at every key.
      const state = provider ? 'idle' : 'off';
      setSuggestion((then) => (then.state === state ? then : { state }));
      return;
    }
    setSuggestion((then) => (then.state === 'asking' ? then : { state: 'asking' }));
    const timer = setTimeout(() => {
      app.suggest(query).then(
        fresh((found) => setSuggestion({ state: 'done', found })),
        fresh((error: unknown) => setSuggestion({ state: 'failed', problem: toProblem(error) })),
      );
    }, SUGGEST_DELAY);
    return () => clearTimeout(timer);
  }, [app, query, searching, now, provider, runs]);

  // After the search's own effect, which reads what the render before drew.
  useEffect(() => {
    shown.current = { matches, drawn };
  }, [matches, drawn]);

  return { matches, suggestion, searching, answered: drawn };
}
