import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { svelteTesting } from '@testing-library/svelte/vite';

type ModuleInfo = { isEntry: boolean; importers: readonly string[] } | null;

/** Whether the page's entry imports the module, directly or through others, without `import()`. */
function firstScreen(id: string, info: (id: string) => ModuleInfo, seen = new Set<string>()): boolean {
  if (seen.has(id)) return false;
  seen.add(id);
  const module = info(id);
  return !!module && (module.isEntry || module.importers.some((importer) => firstScreen(importer, info, seen)));
}

export default defineConfig({
  plugins: [svelte(), svelteTesting()],
  // Relative asset URLs: the program serves the build from app://localhost/, the dev server from /.
  base: './',
  // LLM_MODEL, LLM_BASE_URL, ... are the page's build-time model settings.
  envPrefix: ['VITE_', 'LLM_'],
  server: { port: 4319, strictPort: true },
  preview: { port: 4319, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // Everything must come from app: as files; no data: URLs for scripts under the CSP.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        // What the first screen needs is one script (and one style sheet); each screen fetched later
        // is a chunk of its own that takes the shared code from it.
        manualChunks(id, { getModuleInfo }) {
          return firstScreen(id, getModuleInfo) ? 'index' : undefined;
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./src/test-setup.ts'],
    include: ['src/**/*.test.ts'],
  },
});
