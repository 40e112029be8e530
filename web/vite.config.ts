import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { svelteTesting } from '@testing-library/svelte/vite';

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
  },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./src/test-setup.ts'],
    include: ['src/**/*.test.ts'],
  },
});
