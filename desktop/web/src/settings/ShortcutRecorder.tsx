import { useEffect, useRef, useState } from 'react';
import { CardLabel, CardRow, SectionPage } from './widgets';
import { DEFAULT_SHORTCUT, desktopBindingCommand, shortcutText } from './shortcut';
import { errorText, Keys, type App, type PageModel } from './shared';

export function ShortcutRecorder({ app, model }: { app: App; model: PageModel }) {
  const [recording, setRecording] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);

  // Key presses are handled outside React's render cycle; they must send the
  // settings of the latest model, not of the render that started recording.
  const settings = useRef(model.settings);
  settings.current = model.settings;

  const save = (shortcut: string) => {
    app.setSettings({ ...settings.current, shortcut }).then(
      () => {
        setProblem(null);
        setRecording(false);
      },
      (error: unknown) => setProblem(errorText(error)),
    );
  };
  const saveRef = useRef(save);
  saveRef.current = save;

  useEffect(() => {
    if (!recording) return;
    // Capture phase on the window: the recorder sees every key first and no
    // other handler (Escape closing the window, Enter on a button) sees it at all.
    const onKeyDown = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.key === 'Escape' || e.code === 'Escape') {
        setRecording(false);
        setProblem(null);
        return;
      }
      const text = shortcutText(e);
      if (text !== null) saveRef.current(text);
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [recording]);

  const command = recording ? null : desktopBindingCommand(model);

  const toggle = () => {
    setProblem(null);
    setRecording((on) => !on);
  };

  return (
    <SectionPage title="Shortcut" lead="Glyfo runs in the background and has no tray icon. This is how you open it.">
      <div className="card">
        <CardRow
          label="Open Glyfo"
          note={recording ? 'Press the keys. Esc keeps the one you have.' : 'Works in every app. Pressed again, it closes the picker.'}
          problem={problem ?? (recording ? null : model.shortcutProblem)}
        >
          {(ids) => (
            <>
              {recording ? <span className="recording">Press a shortcut</span> : <Keys keys={model.shortcutKeys} />}
              <button type="button" className="button" aria-describedby={ids.both} onClick={toggle}>
                {recording ? 'Cancel' : 'Record'}
              </button>
            </>
          )}
        </CardRow>
        {command !== null ? (
          <div className="card-row">
            <CardLabel label="Command for your desktop's shortcut" note="Select it to copy." />
            <code className="command">{command}</code>
          </div>
        ) : null}
      </div>
      {model.settings.shortcut !== DEFAULT_SHORTCUT && !recording ? (
        <p className="settings-hint">
          <button type="button" className="link" onClick={() => save(DEFAULT_SHORTCUT)}>
            Back to Ctrl+Shift+Super+E
          </button>
        </p>
      ) : null}
    </SectionPage>
  );
}
