import { useEffect, useState } from 'react';
import { SettingsWindow } from './SettingsWindow';
import { isSection, sectionFromHash, type SectionId } from './sections';
import { useApp, type App } from './shared';

/** The settings window's page. `source` replaces the bridge's app, for tests. */
export function SettingsPage({ source }: { source?: Promise<App> }) {
  const { app, model } = useApp(source);
  const [section, setSection] = useState<SectionId>(() => sectionFromHash(window.location.hash));

  useEffect(() => {
    if (!app) return;
    return app.onSection((next) => {
      if (isSection(next)) setSection(next);
    });
  }, [app]);

  if (!app || !model) return null;
  return <SettingsWindow app={app} model={model} section={section} onSection={setSection} />;
}
