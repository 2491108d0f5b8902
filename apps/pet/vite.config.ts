import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
// @ts-expect-error: a plain script of the repository, without type declarations
import { generatePages } from '../../tools/shared-gen.mjs';

// Settings defaults and the command table come from configuration/; every build and test run makes them anew.
generatePages(fileURLToPath(new URL('./src/generated', import.meta.url)));

export default defineConfig({
  base: '/',
  publicDir: '../../resources/public',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // WebKitGTK 2.50 runs ES2022 natively.
    target: 'es2022',
    // esbuild keeps declarations in their order and leaves "transparent" as written.
    cssMinify: 'esbuild',
    modulePreload: {
      // The web view supports modulepreload itself.
      polyfill: false,
      // Keep the shell free of preload links; dynamic imports still preload their chunks.
      resolveDependencies: (_file, deps, { hostType }) => (hostType === 'html' ? [] : deps),
    },
  },
  test: {
    environment: 'happy-dom',
    // Parsed shells must not try to fetch their scripts and style sheets.
    environmentOptions: {
      happyDOM: {
        settings: {
          disableJavaScriptFileLoading: true,
          disableCSSFileLoading: true,
          handleDisabledFileLoadingAsSuccess: true,
        },
      },
    },
    include: ['tests/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/support/slowMachine.ts'],
    // A test that mounts the settings page transforms and renders its UI kit first, which a busy machine takes long for.
    testTimeout: 60_000,
    reporters: ['default'],
  },
});
