import { Fragment, useState } from 'react';
import { CardRow } from '../widgets';
import { errorText, fireAndForget, KEY_PAGE_LABELS, type App, type ProviderView } from '../shared';
import type { KeyTest } from './useKeyTest';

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

/** The row's note while there is no key: where to get one. */
function KeyPageNote({ app, provider }: { app: App; provider: ProviderView }) {
  return (
    <>
      Paste a key from{' '}
      <button type="button" className="link key-page" onClick={() => fireAndForget(app.openKeyPage(provider.id))}>
        <HostName host={KEY_PAGE_LABELS[provider.id]} />
        {/* Inside the button, so that it never wraps away from the host name. */}
        <span className="key-page-stop" aria-hidden="true">
          .
        </span>
      </button>
    </>
  );
}

/** The API key: a field to paste one into, or the saved key's hint with Test and Remove. */
export function KeyRow({ app, provider, keyTest }: { app: App; provider: ProviderView; keyTest: KeyTest }) {
  const { id, name, keyHint } = provider;
  const { test } = keyTest;
  const [typedKey, setTypedKey] = useState('');
  const [saveProblem, setSaveProblem] = useState<string | null>(null);

  const saveKey = () => {
    if (typedKey.trim() === '') return;
    app.setKey(id, typedKey).then(
      () => {
        setTypedKey('');
        setSaveProblem(null);
        keyTest.run();
      },
      (error: unknown) => setSaveProblem(errorText(error)),
    );
  };

  const removeKey = () => {
    keyTest.reset();
    fireAndForget(app.removeKey(id));
  };

  return (
    <CardRow
      label="API key"
      note={keyHint !== null ? 'Kept in the system keyring.' : <KeyPageNote app={app} provider={provider} />}
      problem={saveProblem ?? (test.state === 'failed' ? test.problem.message : null)}
    >
      {(ids) =>
        keyHint !== null ? (
          <>
            <code className="key-hint">{keyHint}</code>
            <button
              type="button"
              className="button"
              disabled={test.state === 'asking'}
              aria-describedby={ids.both}
              onClick={keyTest.run}
            >
              Test
            </button>
            <button type="button" className="button" aria-describedby={ids.both} onClick={removeKey}>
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
              aria-describedby={ids.note}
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
              aria-describedby={ids.both}
              onClick={saveKey}
            >
              Save
            </button>
          </>
        )
      }
    </CardRow>
  );
}
