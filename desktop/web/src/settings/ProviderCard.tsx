import { Fragment, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { CardLabel, useRowText } from './widgets';
import { modelNote, modelOptions, modelSettingsKey, modelToCommit, OTHER_MODEL } from './models';
import { errorText, fireAndForget, Icon, KEY_PAGE_LABELS, toProblem, Spinner, type App, type Problem, type ProviderView, type Settings } from './shared';

export type TestState =
  | { state: 'none' }
  | { state: 'asking' }
  | { state: 'works'; sample: string[] }
  | { state: 'failed'; problem: Problem };

const NO_TEST: TestState = { state: 'none' };


/** A host name that may wrap after its dots when the row is narrow. */
function HostName({ host }: { host: string }) {
  const parts = host.split('.');
  return (
    <>
      {parts.map((part, i) => (
        <Fragment key={i}>
          {part}
          {i < parts.length - 1 ? (
            <>
              .<wbr />
            </>
          ) : null}
        </Fragment>
      ))}
    </>
  );
}

export function ProviderCard({
  app,
  provider,
  settings,
  inUse,
}: {
  app: App;
  provider: ProviderView;
  settings: Settings;
  inUse: boolean;
}) {
  const { id, name, keyHint, defaultModel } = provider;
  const keyRow = useRowText();
  const modelRow = useRowText();
  const [typedKey, setTypedKey] = useState('');
  const [saveProblem, setSaveProblem] = useState<string | null>(null);
  const [test, setTest] = useState<TestState>(NO_TEST);
  const [modelText, setModelText] = useState(provider.model);
  const [shownModel, setShownModel] = useState(provider.model);
  const [listed, setListed] = useState<string[] | null>(null);
  const [other, setOther] = useState(false);

  // A test whose key was removed or whose model changed since it was asked
  // must not come back as "Works": each reset starts a new generation.
  const testRun = useRef(0);
  const modelField = useRef<HTMLInputElement>(null);
  const modelList = useRef<HTMLSelectElement>(null);
  const refocus = useRef<'field' | 'list' | null>(null);
  const escaped = useRef(false);

  // The model text follows the provider's model whenever the shell publishes a new one.
  if (shownModel !== provider.model) {
    setShownModel(provider.model);
    setModelText(provider.model);
  }

  useEffect(() => {
    setListed(null);
    if (keyHint === null) return;
    let cancelled = false;
    app.listModels(id).then(
      (ids) => {
        if (!cancelled && Array.isArray(ids) && ids.length > 0) setListed(ids);
      },
      // No list is an answer too: the model stays a text field, with nothing to report.
      () => {},
    );
    return () => {
      cancelled = true;
    };
  }, [app, id, keyHint]);

  const showList = listed !== null && !other;

  useEffect(() => {
    // Web views differ in whether removing a focused field fires blur; by now
    // the field that Escape left is gone either way.
    escaped.current = false;
    const target = refocus.current;
    refocus.current = null;
    if (target === 'field') modelField.current?.focus();
    else if (target === 'list') modelList.current?.focus();
  }, [showList]);

  const resetTest = () => {
    testRun.current += 1;
    setTest(NO_TEST);
  };

  const runTest = () => {
    const run = ++testRun.current;
    setTest({ state: 'asking' });
    app.testProvider(id).then(
      (sample) => {
        if (run === testRun.current) setTest({ state: 'works', sample: Array.isArray(sample) ? sample : [] });
      },
      (error: unknown) => {
        if (run === testRun.current) setTest({ state: 'failed', problem: toProblem(error) });
      },
    );
  };

  const saveKey = () => {
    if (typedKey.trim() === '') return;
    app.setKey(id, typedKey).then(
      () => {
        setTypedKey('');
        setSaveProblem(null);
        runTest();
      },
      (error: unknown) => setSaveProblem(errorText(error)),
    );
  };

  const removeKey = () => {
    resetTest();
    fireAndForget(app.removeKey(id));
  };

  const commitModel = (value: string) => {
    const m = modelToCommit(value, defaultModel);
    setModelText(m);
    if (m !== provider.model) {
      resetTest();
      fireAndForget(app.setSettings({ ...settings, [modelSettingsKey(id)]: m }));
    }
  };

  const chooseFromList = (value: string) => {
    if (value === OTHER_MODEL) {
      refocus.current = 'field';
      setOther(true);
    } else {
      commitModel(value);
    }
  };

  const onModelBlur = () => {
    if (escaped.current) {
      escaped.current = false;
      return;
    }
    commitModel(modelText);
    setOther(false);
  };

  const onModelKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      e.currentTarget.blur();
    } else if (e.key === 'Escape' && other) {
      // Keep Escape from closing the window: here it only returns to the list.
      e.preventDefault();
      escaped.current = true;
      refocus.current = 'list';
      setModelText(provider.model);
      setOther(false);
    }
  };

  const keyProblem = saveProblem ?? (test.state === 'failed' ? test.problem.message : null);

  return (
    <div className="card">
      <div className="card-row is-head">
        <CardLabel label={name} note={inUse ? 'In use' : null} />
        <div className="card-answer" aria-live="polite">
          {test.state === 'asking' ? <Spinner /> : null}
          {test.state === 'works' ? (
            <>
              <Icon name="check" size={14} />
              {`Works ${test.sample.slice(0, 3).join(' ')}`}
            </>
          ) : null}
        </div>
      </div>

      <div className="card-row">
        <CardLabel
          ids={keyRow}
          label="API key"
          note={
            keyHint !== null ? (
              'Kept in the system keyring.'
            ) : (
              <>
                Paste a key from{' '}
                <button type="button" className="link key-page" onClick={() => fireAndForget(app.openKeyPage(id))}>
                  <HostName host={KEY_PAGE_LABELS[id]} />
                  {/* Inside the button, so that it never wraps away from the host name. */}
                  <span className="key-page-stop" aria-hidden="true">
                    .
                  </span>
                </button>
              </>
            )
          }
          problem={keyProblem}
        />
        {keyHint !== null ? (
          <>
            <code className="key-hint">{keyHint}</code>
            <button
              type="button"
              className="button"
              disabled={test.state === 'asking'}
              aria-describedby={keyRow.both}
              onClick={runTest}
            >
              Test
            </button>
            <button type="button" className="button" aria-describedby={keyRow.both} onClick={removeKey}>
              Remove
            </button>
          </>
        ) : (
          <>
            <input
              className="input"
              type="password"
              value={typedKey}
              placeholder="API key"
              aria-label={`${name} API key`}
              aria-describedby={keyRow.note}
              autoComplete="off"
              spellCheck={false}
              onChange={(e) => setTypedKey(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  saveKey();
                }
              }}
            />
            <button
              type="button"
              className="button is-primary"
              disabled={typedKey.trim() === ''}
              aria-describedby={keyRow.both}
              onClick={saveKey}
            >
              Save
            </button>
          </>
        )}
      </div>

      <div className="card-row">
        <CardLabel ids={modelRow} label="Model" note={modelNote(id, modelText, defaultModel)} />
        {showList ? (
          <select
            ref={modelList}
            className="select is-mono"
            aria-label={`${name} model`}
            aria-describedby={modelRow.note}
            value={provider.model}
            onChange={(e) => chooseFromList(e.target.value)}
          >
            {modelOptions(listed, defaultModel, provider.model).map((m) => (
              <option key={m} value={m}>
                {m}
              </option>
            ))}
            <option value={OTHER_MODEL}>Other…</option>
          </select>
        ) : (
          <input
            ref={modelField}
            className="input is-mono"
            type="text"
            value={modelText}
            placeholder={defaultModel}
            aria-label={`${name} model`}
            aria-describedby={modelRow.note}
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => setModelText(e.target.value)}
            onBlur={onModelBlur}
            onKeyDown={onModelKeyDown}
          />
        )}
      </div>
    </div>
  );
}
