import '@testing-library/jest-dom/vitest';
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, vi } from 'vitest';
import { installMatchMedia, resetViewport } from './test/viewport';

installMatchMedia();

afterEach(() => {
  resetViewport();
  vi.restoreAllMocks();
  localStorage.clear();
  // Each case starts with no saved chats.
  globalThis.indexedDB = new IDBFactory();
  delete window.webkit;
  delete window.chrome;
  delete window.__tarvik;
});
