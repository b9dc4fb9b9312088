import { useEffect, useRef } from 'react';
import { SectionPane } from './sectionPanes';
import { SECTIONS, type SectionId } from './sections';
import { fireAndForget, Icon, Keys, type App, type PageModel } from './shared';


/** What takes the focus first in a section: its first control that the Tab key reaches. */
const CONTROLS = [
  'button:not([disabled]):not([tabindex="-1"])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'a[href]',
  '[tabindex="0"]',
].join(', ');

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
  const pane = useRef<HTMLElement>(null);
  // Whether the shown section was chosen in the sidebar, where the focus stays.
  const chosen = useRef(false);
  useEffect(() => {
    const root = pane.current;
    if (!root) return;
    if (chosen.current) {
      chosen.current = false;
      // The focus stays on the sidebar, so the reader says what came in its place.
      const heading = root.querySelector('h2')?.textContent?.trim();
      if (heading && app.announce) fireAndForget(app.announce(heading));
      return;
    }
    // Opened at this section: the focus goes into it, so that a reader starts there. Once the
    // window has the focus and the page its first frame: a focus given while the page is still
    // being put together is one a reader may ask about before there is anything to tell.
    let frame = 0;
    const enter = () => {
      frame = requestAnimationFrame(() => root.querySelector<HTMLElement>(CONTROLS)?.focus());
    };
    if (document.hasFocus()) enter();
    else window.addEventListener('focus', enter, { once: true });
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('focus', enter);
    };
  }, [app, section]);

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
            onClick={() => {
              chosen.current = s.id !== section;
              onSection(s.id);
            }}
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
      <main key={section} ref={pane} className="settings-pane" aria-label={SECTIONS.find((s) => s.id === section)?.label}>
        <div className="settings-column">
          <SectionPane section={section} app={app} model={model} />
        </div>
      </main>
    </div>
  );
}
