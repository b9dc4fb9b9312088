import { useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import type { App, ProviderId } from '../shell/types';
import { toProblem } from '../lib/problems';
import { SUGGEST_DELAY, type SuggestionState } from './model';

/** UTF-16 code units, so one emoji outside the BMP counts as two. */
const longEnough = (text: string) => text.trim().length >= 2;

/**
 * Sends `find` on every change of the query and `suggest` once typing rests.
 * A counter outside the render state tags each run; answers of older runs are dropped.
 * `answered` turns true with the first answer (or failure) of `find` after the query stopped
 * being blank, so the view can stay as it is until there is something to show.
 */
export function useSearch(app: App, query: string, provider: ProviderId | null) {
  const [matches, setMatches] = useState<string[]>([]);
  const [answered, setAnswered] = useState(false);
  const [suggestion, setSuggestion] = useState<SuggestionState>({ state: 'idle' });
  const counter = useRef(0);
  const searching = query.trim() !== '';

  useEffect(() => {
    const n = ++counter.current;
    const current = () => counter.current === n;
    if (!searching) {
      setMatches((now) => (now.length === 0 ? now : []));
      setAnswered(false);
      setSuggestion((now) => (now.state === 'idle' ? now : { state: 'idle' }));
      return;
    }
    app.find(query).then(
      (found) => {
        // Drawn in this task: a scheduled render would wait out the frame that is due.
        if (current())
          flushSync(() => {
            setMatches(found);
            setAnswered(true);
          });
      },
      () => {
        if (current()) setAnswered(true);
      },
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
        (found) => {
          if (current()) setSuggestion({ state: 'done', found });
        },
        (error: unknown) => {
          if (current()) setSuggestion({ state: 'failed', problem: toProblem(error) });
        },
      );
    }, SUGGEST_DELAY);
    return () => clearTimeout(timer);
  }, [app, query, searching, provider]);

  return { matches, suggestion, searching, answered };
}
