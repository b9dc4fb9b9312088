import { useState, type ReactNode } from 'react';
import { ActionRow, CardLabel, CardRow, ChoiceRow, SectionPage } from './widgets';
import { ProviderCard } from './provider/ProviderCard';
import { ShortcutRecorder } from './ShortcutRecorder';
import { UpdateRow } from './UpdateRow';
import type { SectionId } from './sections';
import { errorText, fireAndForget, Icon, TONE_OPTIONS, type App, type PageModel, type RevealWhat, type Settings } from './shared';


interface PaneProps {
  app: App;
  model: PageModel;
}

/** Sends the current settings with one key replaced; the published model shows the outcome. */
function setter(app: App, settings: Settings) {
  return <K extends keyof Settings>(key: K, value: Settings[K]) => {
    fireAndForget(app.setSettings({ ...settings, [key]: value }));
  };
}

const OFF = 'off';

function AiPane({ app, model }: PaneProps) {
  const { settings, providers } = model;
  const set = setter(app, settings);
  return (
    <SectionPage title="AI" lead="Who suggests emoji for what you type.">
      <div className="card">
        <ChoiceRow<string>
          label="Suggestions from"
          note={
            settings.provider === null
              ? 'Nobody is asked. Glyfo finds emoji by their names and keywords.'
              : 'Asked once typing rests.'
          }
          value={settings.provider ?? OFF}
          options={[{ value: OFF, content: 'Off' }, ...providers.map((p) => ({ value: p.id, content: p.name }))]}
          onChange={(v) => set('provider', v === OFF ? null : (v as Settings['provider']))}
        />
      </div>
      {providers.map((p) => (
        <ProviderCard key={p.id} app={app} provider={p} settings={settings} inUse={settings.provider === p.id} />
      ))}
      <p className="settings-hint">
        Keys are kept in the system keyring (Secret Service). The text you type goes to the provider you chose and to nobody else.
      </p>
    </SectionPage>
  );
}

function PickerPane({ app, model }: PaneProps) {
  const { settings, frequent } = model;
  const set = setter(app, settings);
  return (
    <SectionPage title="Picker">
      <div className="card">
        <ChoiceRow
          className="tone-row"
          label="Skin tone"
          note="For every emoji that has one."
          value={settings.skinTone}
          options={TONE_OPTIONS}
          onChange={(i) => set('skinTone', i)}
        />
        <ChoiceRow<Settings['enterCopies']>
          label="Enter copies"
          note={`${settings.enterCopies === 'emoji' ? 'Super+Enter copies the shortcode' : 'Super+Enter copies the emoji'}, Alt+Enter the code point.`}
          value={settings.enterCopies}
          options={[
            { value: 'emoji', content: 'Emoji' },
            { value: 'shortcode', content: 'Shortcode' },
          ]}
          onChange={(v) => set('enterCopies', v)}
        />
        <button
          type="button"
          className="card-row is-pressable"
          role="switch"
          aria-checked={settings.closeAfterCopy}
          onClick={() => set('closeAfterCopy', !settings.closeAfterCopy)}
        >
          <CardLabel
            label="Close after copying"
            note="The picker goes away and the app you were in is back in front."
          />
          <span className="switch" />
        </button>
      </div>
      <div className="card">
        <CardRow
          label="Frequently used"
          note={frequent.length === 0 ? 'Nothing copied yet.' : `${frequent.length} emoji, shown first in the picker.`}
        >
          {(ids) => (
            <button
              type="button"
              className="button"
              disabled={frequent.length === 0}
              aria-describedby={ids.both}
              onClick={() => fireAndForget(app.clearUsage())}
            >
              Clear
            </button>
          )}
        </CardRow>
      </div>
    </SectionPage>
  );
}

const AVAILABILITY_TEXT = { needsPermission: 'Needs permission', notBuilt: 'Not available yet' } as const;

function InputPane({ model }: PaneProps) {
  return (
    <SectionPage title="Input" lead="Where the text comes from that Glyfo finds emoji for.">
      <div className="card">
        {model.inputs.map((input) => {
          const ready = input.availability === 'ready';
          return (
            <div key={input.kind} className={ready ? 'card-row' : 'card-row is-off'}>
              <CardLabel label={input.name} note={input.note} />
              <span className="card-answer">
                {ready ? (
                  <>
                    <Icon name="check" size={14} />
                    On
                  </>
                ) : (
                  (AVAILABILITY_TEXT[input.availability as keyof typeof AVAILABILITY_TEXT] ?? 'Not available yet')
                )}
              </span>
            </div>
          );
        })}
      </div>
      <p className="settings-hint">Glyfo writes to the clipboard when you copy an emoji. It does not read it.</p>
    </SectionPage>
  );
}

function AppearancePane({ app, model }: PaneProps) {
  const set = setter(app, model.settings);
  return (
    <SectionPage title="Appearance">
      <div className="card">
        <ChoiceRow<Settings['theme']>
          label="Theme"
          note="As your system is now, or always light or dark."
          value={model.settings.theme}
          options={[
            { value: 'system', content: 'System' },
            { value: 'light', content: 'Light' },
            { value: 'dark', content: 'Dark' },
          ]}
          onChange={(v) => set('theme', v)}
        />
      </div>
    </SectionPage>
  );
}

/** A reveal that nothing could show: which one, and the shell's words for why. */
type RevealProblem = { what: RevealWhat; text: string } | null;

function AboutPane({ app, model }: PaneProps) {
  const [revealProblem, setRevealProblem] = useState<RevealProblem>(null);
  const reveal = (what: RevealWhat) => {
    setRevealProblem(null);
    app.reveal(what).catch((error: unknown) => setRevealProblem({ what, text: errorText(error) }));
  };
  const problemOf = (what: RevealWhat) => (revealProblem?.what === what ? revealProblem.text : null);
  return (
    <>
      <div className="about">
        <img className="about-icon" src="/logo.svg" alt="" draggable={false} />
        <div className="about-name">Glyfo</div>
        <div className="about-version">Version {model.version}</div>
      </div>
      {model.configProblem ? (
        <p className="settings-problem">
          {model.configProblem} Glyfo runs on its defaults until the file is fixed.
        </p>
      ) : null}
      <div className="card">
        <UpdateRow app={app} update={model.update} />
      </div>
      <div className="card">
        <ActionRow label="Show configuration file" problem={problemOf('configuration')} action={() => reveal('configuration')} />
        <ActionRow label="Show log file" problem={problemOf('log')} action={() => reveal('log')} />
        <ActionRow
          label="Quit Glyfo"
          note="The shortcut stops working until Glyfo is opened again."
          action={() => fireAndForget(app.quit())}
        />
      </div>
    </>
  );
}

const PANES: Record<SectionId, (props: PaneProps) => ReactNode> = {
  ai: AiPane,
  shortcut: ShortcutRecorder,
  picker: PickerPane,
  input: InputPane,
  appearance: AppearancePane,
  about: AboutPane,
};

export function SectionPane({ section, app, model }: PaneProps & { section: SectionId }) {
  const Pane = PANES[section];
  return <Pane app={app} model={model} />;
}
