import { useEffect, useState } from 'react';
import type { App, Catalog } from '../shell/types';
import { catalogOf } from '../shell/app';
import { useApp } from '../shell/useApp';
import { Picker, readStart, type PickerStart } from './Picker';

export interface PickerPageProps {
  /** Where `app` comes from; the page's own app promise unless a test gives one. */
  source?: Promise<App>;
  start?: PickerStart;
}

// The shell loads index.html without parameters; the preview stages scenes with them.
const START = readStart(typeof location === 'undefined' ? '' : location.search);

export function PickerPage({ source, start = START }: PickerPageProps) {
  const { app, model } = useApp(source);
  const [catalog, setCatalog] = useState<Catalog | null>(null);

  // Asked for at once, not after the app: it is the largest answer by far.
  useEffect(() => {
    let gone = false;
    catalogOf(source).then(
      (answer) => {
        if (!gone) setCatalog(answer);
      },
      () => {},
    );
    return () => {
      gone = true;
    };
  }, [source]);

  if (!app || !model || !catalog) return <div className="picker" />;
  return <Picker app={app} model={model} catalog={catalog} start={start} />;
}
