import { useEffect, useState } from 'react';
import { flushSync } from 'react-dom';
import type { App, ProviderId } from '../shell/types';
import { toProblem } from '../lib/problems';
import { useLatest } from '../lib/latest';
import { SUGGEST_DELAY, type SuggestionState } from './model';

/** UTF-16 code units, so one emoji outside the BMP counts as two. */
const longEnough = (text: string) => text.trim().length >= 2;

/**
 * Sends `find` on every change of the query and `suggest` once typing rests.
 * Each run begins a new request (`useLatest`), so the answers of older runs are dropped.
 * `answered` turns true with the first answer (or failure) of `find` after the query stopped
 * being blank, so the view can stay as it is until there is something to show.
 */
export function useSearch(app: App, query: string, provider: ProviderId | null) {
  const [matches, setMatches] = useState<string[]>([]);
  const [answered, setAnswered] = useState(false);
  const [suggestion, setSuggestion] = useState<SuggestionState>({ state: 'idle' });
  const runs = useLatest();
  const searching = query.trim() !== '';

  useEffect(() => {
    const fresh = runs.begin();
    if (!searching) {
      setMatches((now) => (now.length === 0 ? now : []));
      setAnswered(false);
      setSuggestion((now) => (now.state === 'idle' ? now : { state: 'idle' }));
      return;
    }
    app.find(query).then(
      fresh((found) => {
        // Drawn in this task: a scheduled render would wait out the frame that is due.
        flushSync(() => {
          setMatches(found);
          setAnswered(true);
        });
      }),
      fresh(() => setAnswered(true)),
    );
    if (!provider || !longEnough(query)) {
      // The same state kept as it is: a fresh object would render the picker again at every key.
      const state = provider ? 'idle' : 'off';
      setSuggestion((now) => (now.state === state ? now : { state }));
      return;
    }
    setSuggestion({ state: 'asking' });
    const timer = setTimeout(() => {
      app.suggest(query).then(
        fresh((found) => setSuggestion({ state: 'done', found })),
        fresh((error: unknown) => setSuggestion({ state: 'failed', problem: toProblem(error) })),
      );
    }, SUGGEST_DELAY);
    return () => clearTimeout(timer);
  }, [app, query, searching, provider, runs]);

  return { matches, suggestion, searching, answered };
}
