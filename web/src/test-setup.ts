import '@testing-library/jest-dom/vitest';
import { afterEach, vi } from 'vitest';
import { installMatchMedia, resetViewport } from './test/viewport';

installMatchMedia();

afterEach(() => {
  resetViewport();
  vi.restoreAllMocks();
  localStorage.clear();
  delete window.webkit;
  delete window.chrome;
  delete window.__tarvik;
});
