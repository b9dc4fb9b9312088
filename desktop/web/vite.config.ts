import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

const here = import.meta.dirname;
const repo = resolve(here, '../..');

// Deployment values: the GLYFO_* variables the CMake build passes, else
// build-settings.json itself, so that `npm run build` alone works.
function buildSettings() {
  let file: Record<string, string> = {};
  try {
    file = JSON.parse(readFileSync(resolve(repo, 'build-settings.json'), 'utf8'));
  } catch {
    // Only the variables then.
  }
  const pick = (name: string, key: string) => process.env[name] || file[key] || '';
  return {
    appId: pick('GLYFO_APP_ID', 'appId'),
    anthropicConsoleUrl: pick('GLYFO_ANTHROPIC_CONSOLE_URL', 'anthropicConsoleUrl'),
    vekConsoleUrl: pick('GLYFO_VEK_CONSOLE_URL', 'vekConsoleUrl'),
    updateHost: pick('GLYFO_UPDATE_HOST', 'updateHost'),
  };
}

// The supplementary emoji font (emoji-font/build.py) and its @font-face rule, which the style
// sheet imports from .cache/emoji-font; rebuilt when the generator, the catalog or the
// artwork packages change. Debian's python3 carries fontTools.
function emojiFont(): Plugin {
  const out = resolve(here, '.cache/emoji-font');
  const script = resolve(here, 'emoji-font/build.py');
  const inputs = [script, resolve(repo, 'core/data/emoji.json'), resolve(here, 'package-lock.json')];
  const outputs = ['emoji-supplement.woff2', 'emoji-font.css'].map((name) => resolve(out, name));
  return {
    name: 'glyfo-emoji-font',
    buildStart() {
      const newest = Math.max(...inputs.map((file) => statSync(file).mtimeMs));
      if (outputs.every((file) => existsSync(file) && statSync(file).mtimeMs >= newest)) return;
      execFileSync(
        process.env.GLYFO_PYTHON || '/usr/bin/python3',
        [script, '--catalog', inputs[1], '--node-modules', resolve(here, 'node_modules'), '--out', out],
        { stdio: 'inherit' },
      );
    },
  };
}

// Parts of the shared chunk: the bridge, the hook, the widgets and the picker view.
const SHARED = /[\\/](src[\\/](shell|widgets|picker|lib)|node_modules[\\/](react|react-dom|scheduler))[\\/]/;
const OWN_CHUNK = /[\\/]src[\\/](shell[\\/](core|event)\.ts|mock[\\/]|picker[\\/]main\.tsx)/;

export default defineConfig({
  plugins: [react(), emojiFont()],
  define: {
    __GLYFO_BUILD__: JSON.stringify(buildSettings()),
  },
  resolve: {
    alias: {
      '@catalog': resolve(repo, 'core/data/emoji.json'),
    },
  },
  server: {
    port: 1441,
    strictPort: true,
    fs: { allow: [here, resolve(repo, 'core/data')] },
  },
  build: {
    outDir: resolve(repo, 'desktop/dist'),
    emptyOutDir: true,
    target: 'safari16',
    // The pages run under a policy that refuses inline scripts.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    rolldownOptions: {
      input: {
        picker: resolve(here, 'index.html'),
        settings: resolve(here, 'settings.html'),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        // One style sheet for both pages.
        assetFileNames: (info) =>
          info.names.some((n) => n.endsWith('.css')) ? 'assets/styles-[hash][extname]' : 'assets/[name]-[hash][extname]',
        codeSplitting: {
          groups: [
            {
              debugName: 'shared',
              name: (id: string) => (SHARED.test(id) && !OWN_CHUNK.test(id) ? 'shared' : null),
            },
          ],
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./vitest.setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    // ctest runs these beside the native suites; on a small, busy machine a render can
    // take seconds, which says nothing about the page.
    testTimeout: 30_000,
    alias: {
      '@catalog': resolve(here, 'src/test/catalog.json'),
    },
  },
});
