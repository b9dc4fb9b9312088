// Deployment values fixed when the pages are built (from build-settings.json,
// or the GLYFO_* variables of the CMake build). See vite.config.ts.
import type { ProviderId } from './types';

declare const __GLYFO_BUILD__: {
  appId: string;
  anthropicConsoleUrl: string;
  vekConsoleUrl: string;
  updateHost: string;
};

const BUILD = __GLYFO_BUILD__;

export const APP_ID: string = BUILD.appId;

/** The host of the update server, as named in update notes and problems. */
export const UPDATE_HOST: string = BUILD.updateHost;

/** The web console pages where the user gets an API key. */
export const KEY_PAGE_URLS: Readonly<Record<ProviderId, string>> = {
  anthropic: BUILD.anthropicConsoleUrl,
  vek: BUILD.vekConsoleUrl,
};

function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

/** Link texts for the key pages: the host name of each provider's console. */
export const KEY_PAGE_LABELS: Readonly<Record<ProviderId, string>> = {
  anthropic: hostOf(KEY_PAGE_URLS.anthropic),
  vek: hostOf(KEY_PAGE_URLS.vek),
};
