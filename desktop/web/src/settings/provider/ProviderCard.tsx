import { CardLabel } from '../widgets';
import { Icon, Spinner, type App, type ProviderView, type Settings } from '../shared';
import { KeyRow } from './KeyRow';
import { ModelRow } from './ModelRow';
import { useKeyTest, type TestState } from './useKeyTest';

/** The head row's answer to the last test: asking, or the first emoji of the sample. */
function TestAnswer({ test }: { test: TestState }) {
  return (
    <div className="card-answer" aria-live="polite">
      {test.state === 'asking' ? <Spinner /> : null}
      {test.state === 'works' ? (
        <>
          <Icon name="check" size={14} />
          {`Works ${test.sample.slice(0, 3).join(' ')}`}
        </>
      ) : null}
    </div>
  );
}

/** One AI provider: its name and test answer, its key, its model. */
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
  const keyTest = useKeyTest(app, provider.id);
  return (
    <div className="card">
      <div className="card-row is-head">
        <CardLabel label={provider.name} note={inUse ? 'In use' : null} />
        <TestAnswer test={keyTest.test} />
      </div>
      <KeyRow app={app} provider={provider} keyTest={keyTest} />
      <ModelRow app={app} provider={provider} settings={settings} onModelChange={keyTest.reset} />
    </div>
  );
}
