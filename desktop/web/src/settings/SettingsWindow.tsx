import { useEffect } from 'react';
import { SectionPane } from './sectionPanes';
import { SECTIONS, type SectionId } from './sections';
import { fireAndForget, Icon, Keys, type App, type PageModel } from './shared';


export function SettingsWindow({
  app,
  model,
  section,
  onSection,
}: {
  app: App;
  model: PageModel;
  section: SectionId;
  onSection: (section: SectionId) => void;
}) {
  useEffect(() => {
    // Bubbling phase: a field that keeps Escape for itself suppresses its
    // default first, and then the window stays open.
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !e.defaultPrevented && !e.isComposing) fireAndForget(app.closeSettings());
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [app]);

  return (
    <div className="settings">
      {/* The title bar is transparent and lies over the page: the sidebar is what moves the window. */}
      <nav className="settings-nav" aria-label="Settings" data-glyfo-drag-region="">
        <h1 className="settings-title" data-glyfo-drag-region="">
          Settings
        </h1>
        {SECTIONS.map((s) => (
          <button
            key={s.id}
            type="button"
            className="settings-tab"
            aria-current={s.id === section ? 'page' : undefined}
            onClick={() => onSection(s.id)}
          >
            <Icon name={s.icon} />
            {s.label}
          </button>
        ))}
        <div className="space" />
        <button
          type="button"
          className="settings-done"
          aria-label="Done"
          aria-keyshortcuts="Escape"
          onClick={() => fireAndForget(app.closeSettings())}
        >
          Done
          <Keys keys={['Esc']} />
        </button>
      </nav>
      {/* Keyed by section: leaving a section drops whatever was typed or tested there. */}
      <main key={section} className="settings-pane">
        <div className="settings-column">
          <SectionPane section={section} app={app} model={model} />
        </div>
      </main>
    </div>
  );
}
