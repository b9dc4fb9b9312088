import { useState } from 'react';
import { useLatest } from '../../lib/latest';
import { toProblem, type App, type Problem, type ProviderId } from '../shared';

export type TestState =
  | { state: 'none' }
  | { state: 'asking' }
  | { state: 'works'; sample: string[] }
  | { state: 'failed'; problem: Problem };

const NO_TEST: TestState = { state: 'none' };

export interface KeyTest {
  test: TestState;
  /** Asks the provider for a sample with the saved key and model. */
  run: () => void;
  /** Forgets the outcome, and the answer of a test still under way. */
  reset: () => void;
}

/**
 * Whether a provider's key works. A test whose key was removed or whose model changed
 * since it was asked must not come back as "Works": a reset drops its answer.
 */
export function useKeyTest(app: App, id: ProviderId): KeyTest {
  const [test, setTest] = useState<TestState>(NO_TEST);
  const runs = useLatest();
  const run = () => {
    const fresh = runs.begin();
    setTest({ state: 'asking' });
    app.testProvider(id).then(
      fresh((sample) => setTest({ state: 'works', sample: Array.isArray(sample) ? sample : [] })),
      fresh((error: unknown) => setTest({ state: 'failed', problem: toProblem(error) })),
    );
  };
  const reset = () => {
    runs.drop();
    setTest(NO_TEST);
  };
  return { test, run, reset };
}
