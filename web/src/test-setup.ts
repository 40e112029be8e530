import '@testing-library/jest-dom/vitest';
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, vi } from 'vitest';
import { RENDERER } from './lib/markdown/view';
import { installMatchMedia, resetViewport } from './test/viewport';

installMatchMedia();
// In the page the Markdown renderer arrives a moment after the first frame; the cases meet it there.
await RENDERER.load();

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
