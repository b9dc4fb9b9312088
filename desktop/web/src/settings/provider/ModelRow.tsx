import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useLatest } from '../../lib/latest';
import { CardRow } from '../widgets';
import { modelNote, modelOptions, modelSettingsKey, modelToCommit, OTHER_MODEL } from '../models';
import { fireAndForget, type App, type ProviderView, type Settings } from '../shared';

/**
 * The model ids the provider lists for its key, or null while there is no key, no answer
 * yet, or no list: a list for a key that is gone since it was asked is dropped.
 */
function useListedModels(app: App, provider: ProviderView): string[] | null {
  const { id, keyHint } = provider;
  const [listed, setListed] = useState<string[] | null>(null);
  const lists = useLatest();
  useEffect(() => {
    setListed(null);
    if (keyHint === null) return;
    const fresh = lists.begin();
    app.listModels(id).then(
      fresh((ids) => {
        if (Array.isArray(ids) && ids.length > 0) setListed(ids);
      }),
      // No list is an answer too: the model stays a text field, with nothing to report.
      () => {},
    );
    return () => lists.drop();
  }, [app, id, keyHint, lists]);
  return listed;
}

/**
 * The model: a list of what the provider offers with "Other…" for an id of the user's own,
 * or a text field where there is no list. `onModelChange` hears of each model sent.
 */
export function ModelRow({
  app,
  provider,
  settings,
  onModelChange,
}: {
  app: App;
  provider: ProviderView;
  settings: Settings;
  onModelChange: () => void;
}) {
  const { id, name, defaultModel } = provider;
  const listed = useListedModels(app, provider);
  const [modelText, setModelText] = useState(provider.model);
  const [shownModel, setShownModel] = useState(provider.model);
  const [other, setOther] = useState(false);

  const modelField = useRef<HTMLInputElement>(null);
  const modelList = useRef<HTMLSelectElement>(null);
  const refocus = useRef<'field' | 'list' | null>(null);
  const escaped = useRef(false);

  // The model text follows the provider's model whenever the shell publishes a new one.
  if (shownModel !== provider.model) {
    setShownModel(provider.model);
    setModelText(provider.model);
  }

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

  const commitModel = (value: string) => {
    const m = modelToCommit(value, defaultModel);
    setModelText(m);
    if (m !== provider.model) {
      onModelChange();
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

  return (
    <CardRow label="Model" note={modelNote(id, modelText, defaultModel)}>
      {(ids) =>
        showList ? (
          <select
            ref={modelList}
            className="select is-mono"
            aria-label={`${name} model`}
            aria-describedby={ids.note}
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
            aria-describedby={ids.note}
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => setModelText(e.target.value)}
            onBlur={onModelBlur}
            onKeyDown={onModelKeyDown}
          />
        )
      }
    </CardRow>
  );
}
