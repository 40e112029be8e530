// Tarvik is dark-only. "system" is kept as a choice the user can make, but it
// resolves to dark too: the page follows the OS colour-scheme changes only to
// re-assert dark, so both choices always look the same.

import { onThemeChangedElsewhere, readThemeRaw, writeThemeRaw } from './storage';

export type ThemeChoice = 'dark' | 'system';

/** Anything but the two known values, including a missing key, reads as dark. */
export function parseTheme(raw: string | null): ThemeChoice {
  return raw === 'system' ? 'system' : 'dark';
}

export interface ThemeTarget {
  root: HTMLElement;
  matchMedia?: (query: string) => MediaQueryList;
}

export interface ThemeController {
  readonly current: ThemeChoice;
  apply(choice: ThemeChoice): void;
  /** Stores the choice and applies it (the settings screen's select). */
  choose(choice: ThemeChoice): void;
  /** Applies the stored theme and follows changes other pages make to it. */
  start(): () => void;
}

function markDark(root: HTMLElement): void {
  root.classList.add('dark');
  root.dataset.theme = 'dark';
  root.style.colorScheme = 'dark';
}

export function createThemeController(target: ThemeTarget): ThemeController {
  let current: ThemeChoice = 'dark';
  let stopFollowingSystem: (() => void) | null = null;

  function apply(choice: ThemeChoice): void {
    current = choice;
    stopFollowingSystem?.();
    stopFollowingSystem = null;
    markDark(target.root);
    if (choice === 'system' && target.matchMedia) {
      const query = target.matchMedia('(prefers-color-scheme: dark)');
      const reapply = () => markDark(target.root);
      query.addEventListener('change', reapply);
      stopFollowingSystem = () => query.removeEventListener('change', reapply);
    }
  }

  const applyStored = () => apply(parseTheme(readThemeRaw()));

  return {
    get current() {
      return current;
    },
    apply,
    choose(choice) {
      writeThemeRaw(choice);
      apply(choice);
    },
    start() {
      applyStored();
      const stopWatching = onThemeChangedElsewhere(applyStored);
      return () => {
        stopWatching();
        stopFollowingSystem?.();
        stopFollowingSystem = null;
      };
    },
  };
}
