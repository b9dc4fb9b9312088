/** Option value of 'Other…': starts with NUL, so no model id can collide with it. */
export const OTHER_MODEL = '\u0000other';

export const MODEL_NOTES: Record<string, string> = {
  anthropic: 'Writes its suggestions.',
  vek: 'Picks the best fits among candidates.',
};

/**
 * The ids the model list offers: what the provider lists, then the default
 * and the current model when the provider did not list them (a model of the
 * user's own must stay choosable), each once.
 */
export function modelOptions(listed: readonly string[], defaultModel: string, current: string): string[] {
  return [...new Set([...listed, defaultModel, current])];
}

/** The model id a typed or chosen value stands for: trimmed, blank meaning the default. */
export function modelToCommit(value: string, defaultModel: string): string {
  const m = value.trim();
  return m === '' ? defaultModel : m;
}

/** The settings key that holds a provider's model. */
export function modelSettingsKey(provider: string): 'anthropicModel' | 'vekModel' {
  return provider === 'anthropic' ? 'anthropicModel' : 'vekModel';
}

export function modelNote(provider: string, modelText: string, defaultModel: string): string {
  return modelText === defaultModel ? (MODEL_NOTES[provider] ?? '') : `Default: ${defaultModel}`;
}
