// The file browser's state and rules: listing, going up, searching (which can
// be abandoned), previewing. The functions mutate a state object the component
// owns; the commands are passed in so the rules can be checked without the shell.

import { errorText } from '../../lib/bridge';
import type { DirectoryListing, FileEntry, SearchFilesResult } from '../../lib/types';
import { preparePreview, type FilePreview, type PreviewCommands } from '../../lib/file-preview';

export const SEARCH_LIMIT = 100;
/** A search shows that it runs (and can be abandoned) once it takes longer than this. */
export const SLOW_SEARCH_MS = 400;

export interface BrowserCommands extends PreviewCommands {
  list(path: string): Promise<DirectoryListing | null>;
  search(root: string, query: string): Promise<SearchFilesResult | null>;
}

export interface BrowserState {
  path: string | null;
  field: string;
  entries: FileEntry[];
  truncated: boolean;
  total: number;
  mode: 'list' | 'search';
  searchText: string;
  hits: FileEntry[];
  /** The search stopped at its limit: there are more hits than shown. */
  hitsTruncated: boolean;
  loading: boolean;
  /** The running search has taken long enough to offer abandoning it. */
  slowSearch: boolean;
  previewing: boolean;
  preview: FilePreview | null;
  error: string | null;
  /** Bumped by every listing, search and abandon; late answers of older ones are dropped. */
  generation: number;
}

export function newBrowserState(): BrowserState {
  return {
    path: null,
    field: '',
    entries: [],
    truncated: false,
    total: 0,
    mode: 'list',
    searchText: '',
    hits: [],
    hitsTruncated: false,
    loading: false,
    slowSearch: false,
    previewing: false,
    preview: null,
    error: null,
    generation: 0,
  };
}

/** The parent folder: C:\ from C:\Users, / from /home, the path itself without a separator. */
export function parentPath(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '');
  // The root itself has no parent.
  if (trimmed === '') return path;
  const last = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  if (last < 0) return trimmed;
  if (last === 0) return trimmed.slice(0, 1);
  if (last === 2 && trimmed[1] === ':') return trimmed.slice(0, 3);
  return trimmed.slice(0, last);
}

export async function listFolder(s: BrowserState, path: string, commands: BrowserCommands): Promise<void> {
  const generation = ++s.generation;
  s.loading = true;
  s.slowSearch = false;
  s.error = null;
  s.preview = null;
  try {
    const listing = await commands.list(path);
    if (generation !== s.generation) return;
    s.entries = listing?.entries ?? [];
    s.truncated = listing?.truncated ?? false;
    s.total = listing?.total ?? 0;
    s.path = path;
    s.field = path;
    s.mode = 'list';
  } catch (reason) {
    if (generation === s.generation) s.error = errorText(reason);
  } finally {
    if (generation === s.generation) s.loading = false;
  }
}

export function submitPath(s: BrowserState, commands: BrowserCommands): Promise<void> | undefined {
  const path = s.field.trim();
  return path ? listFolder(s, path, commands) : undefined;
}

export function goUp(s: BrowserState, commands: BrowserCommands): Promise<void> | undefined {
  if (s.path === null) return undefined;
  const parent = parentPath(s.path);
  return parent !== s.path ? listFolder(s, parent, commands) : undefined;
}

export function canSearch(s: BrowserState): boolean {
  return s.searchText.trim() !== '' && s.path !== null && !s.loading;
}

export async function runSearch(s: BrowserState, commands: BrowserCommands): Promise<void> {
  if (!canSearch(s) || s.path === null) return;
  const generation = ++s.generation;
  s.loading = true;
  s.slowSearch = false;
  s.error = null;
  s.preview = null;
  const slow = setTimeout(() => {
    if (generation === s.generation) s.slowSearch = true;
  }, SLOW_SEARCH_MS);
  try {
    const result = await commands.search(s.path, s.searchText.trim());
    if (generation !== s.generation) return;
    s.hits = result?.hits ?? [];
    s.hitsTruncated = result?.truncated ?? false;
    s.mode = 'search';
  } catch (reason) {
    if (generation === s.generation) s.error = errorText(reason);
  } finally {
    clearTimeout(slow);
    if (generation === s.generation) {
      s.loading = false;
      s.slowSearch = false;
    }
  }
}

/** Abandons the running search: the panel is usable at once and its answer is ignored when it comes. */
export function abandonSearch(s: BrowserState): void {
  s.generation++;
  s.loading = false;
  s.slowSearch = false;
}

export function backToList(s: BrowserState): void {
  s.mode = 'list';
  s.searchText = '';
}

export async function openEntry(s: BrowserState, entry: FileEntry, commands: BrowserCommands): Promise<void> {
  if (entry.is_dir) {
    await listFolder(s, entry.path, commands);
    return;
  }
  s.previewing = true;
  s.error = null;
  try {
    s.preview = await preparePreview(entry, commands);
  } catch (reason) {
    s.error = `Превью: ${errorText(reason)}`;
  } finally {
    s.previewing = false;
  }
}

/** Characters of a hit's row at the panel's width: its name, " — " and its path. */
export const HIT_ROW_CHARS = 42;

/**
 * A path cut in its middle to about `max` characters: its start (the root and first folder) and its
 * last folders stay, as they are what tells two hits apart; "…" stands for what is left out. The
 * file's own name is never cut.
 */
export function middleShortened(path: string, max: number): string {
  if (path.length <= max) return path;
  const sep = path.includes('/') ? '/' : '\\';
  const parts = path.split(/[\\/]/);
  // "/home/…" splits into "", "home", …; "C:\\Users\\…" into "C:", "Users", ….
  const headCount = Math.min(2, parts.length - 1);
  const head = parts.slice(0, headCount).join(sep);
  const tail: string[] = [];
  for (let i = parts.length - 1; i >= headCount; i--) {
    const next = [parts[i]!, ...tail].join(sep);
    if (tail.length > 0 && head.length + 3 + next.length > max) break;
    tail.unshift(parts[i]!);
  }
  const shortened = `${head}${sep}…${sep}${tail.join(sep)}`;
  return headCount + tail.length >= parts.length || shortened.length >= path.length ? path : shortened;
}

/** A hit's path, shortened to what is left of its row beside the name. */
export function hitPath(hit: FileEntry): string {
  return middleShortened(hit.path, Math.max(16, HIT_ROW_CHARS - hit.name.length - 3));
}

/** Keeps a 180 x 80 px context menu inside the window. */
export function menuPosition(x: number, y: number, width: number, height: number): { x: number; y: number } {
  return { x: Math.max(0, Math.min(x, width - 180)), y: Math.max(0, Math.min(y, height - 80)) };
}
