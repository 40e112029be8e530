import { describe, expect, it, vi } from 'vitest';
import { createThemeController, parseTheme } from './theme';
import { fireColorSchemeChange } from '../test/viewport';

function freshRoot(): HTMLElement {
  return document.createElement('html');
}

function isDark(root: HTMLElement): boolean {
  return root.classList.contains('dark') && root.dataset.theme === 'dark';
}

describe('parseTheme', () => {
  it.each([
    ['dark', 'dark'],
    ['system', 'system'],
    [null, 'dark'],
    ['light', 'dark'],
    ['', 'dark'],
    ['System', 'dark'],
    [' system', 'dark'],
  ] as const)('%j reads as %s', (raw, expected) => {
    expect(parseTheme(raw)).toBe(expected);
  });
});

describe('theme controller', () => {
  it.each([null, 'light', 'dark', 'system'])('marks the page dark at start whatever is stored (%j)', (stored) => {
    if (stored !== null) localStorage.setItem('tarvik.theme', stored);
    const root = freshRoot();
    const theme = createThemeController({ root, matchMedia: window.matchMedia });
    theme.start();
    expect(isDark(root)).toBe(true);
    expect(theme.current).toBe(stored === 'system' ? 'system' : 'dark');
  });

  it('re-applies dark on OS colour-scheme changes only while "system" is chosen', () => {
    const root = freshRoot();
    const theme = createThemeController({ root, matchMedia: window.matchMedia });
    theme.apply('system');
    root.className = '';
    fireColorSchemeChange();
    expect(isDark(root)).toBe(true);

    theme.apply('dark');
    root.className = '';
    fireColorSchemeChange();
    expect(root.classList.contains('dark')).toBe(false);
  });

  it('follows another page changing the stored theme, and stops when disposed', () => {
    const root = freshRoot();
    const matchMedia = vi.fn(window.matchMedia);
    const theme = createThemeController({ root, matchMedia });
    const stop = theme.start();
    expect(theme.current).toBe('dark');

    localStorage.setItem('tarvik.theme', 'system');
    window.dispatchEvent(new StorageEvent('storage', { key: 'tarvik.theme', newValue: 'system' }));
    expect(theme.current).toBe('system');
    expect(matchMedia).toHaveBeenCalledWith('(prefers-color-scheme: dark)');

    window.dispatchEvent(new StorageEvent('storage', { key: 'tarvik.model.override', newValue: 'x' }));
    stop();
    localStorage.setItem('tarvik.theme', 'dark');
    window.dispatchEvent(new StorageEvent('storage', { key: 'tarvik.theme', newValue: 'dark' }));
    expect(theme.current).toBe('system');
  });

  it('choose stores the value and applies it', () => {
    const theme = createThemeController({ root: freshRoot() });
    theme.choose('system');
    expect(localStorage.getItem('tarvik.theme')).toBe('system');
    expect(theme.current).toBe('system');
  });

  it('falls back to dark when storage cannot be read', () => {
    const spy = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    try {
      const root = freshRoot();
      const theme = createThemeController({ root });
      theme.start();
      expect(isDark(root)).toBe(true);
      expect(theme.current).toBe('dark');
    } finally {
      spy.mockRestore();
    }
  });
});
