import { useEffect, useState } from 'react';
import { appPromise, applyTheme } from './app';
import type { App, PageModel } from './types';

/** The page's `app` and the latest `PageModel`, both null until they arrive. */
export function useApp(source: Promise<App> = appPromise): { app: App | null; model: PageModel | null } {
  const [app, setApp] = useState<App | null>(null);
  const [model, setModel] = useState<PageModel | null>(null);

  useEffect(() => {
    let gone = false;
    let unsubscribe: (() => void) | null = null;
    source.then(
      (ready) => {
        if (gone) return;
        setApp(ready);
        unsubscribe = ready.onModel((next) => {
          if (!gone) setModel(next);
        });
        // Whichever of the event and this answer comes last wins.
        ready.model().then(
          (first) => {
            if (!gone) setModel(first);
          },
          () => {},
        );
      },
      () => {},
    );
    return () => {
      gone = true;
      unsubscribe?.();
    };
  }, [source]);

  useEffect(() => {
    if (model) applyTheme(model.settings.theme);
  }, [model]);

  return { app, model };
}
