import '@testing-library/jest-dom/vitest';
import { afterEach } from 'vitest';
import { installMatchMedia, resetViewport } from './test/viewport';

installMatchMedia();

afterEach(() => {
  resetViewport();
  localStorage.clear();
  delete window.webkit;
  delete window.__tarvik;
});
