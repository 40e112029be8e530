// State of the YouTube, Habr and web search panels and the rules for what
// they show. The functions mutate a state object the component owns (a
// reactive one in the page, a plain one in tests); the commands are passed in
// so the rules can be checked without the shell.

import { errorText } from '../bridge';
import type { HabrItem, WebSearchItem, YoutubeVideo } from '../types';

export interface SearchState {
  /** The query field's text. */
  text: string;
  loading: boolean;
  /** A search has been made since the panel opened. */
  searched: boolean;
  error: string | null;
}

export interface ListState<I> extends SearchState {
  items: I[];
  total: number;
  offline: boolean;
  /** Repeated by pull to refresh. */
  lastQuery: string;
}

export interface WebState extends ListState<WebSearchItem> {
  backend: string;
}

export interface YoutubeState extends SearchState {
  videos: YoutubeVideo[];
  channelId: string | null;
}

interface ListResult<I> {
  total: number;
  items: I[];
  offline: boolean;
  error: string | null;
}

function blank(): SearchState {
  return { text: '', loading: false, searched: false, error: null };
}

export function newYoutubeState(): YoutubeState {
  return { ...blank(), videos: [], channelId: null };
}

export function newListState<I>(): ListState<I> {
  return { ...blank(), items: [], total: 0, offline: false, lastQuery: '' };
}

export function newWebState(): WebState {
  return { ...newListState<WebSearchItem>(), backend: '' };
}

export function canSubmit(state: SearchState): boolean {
  return !state.loading && state.text.trim() !== '';
}

/**
 * The query field was submitted. A non-blank text becomes the last query and
 * is searched; a search already running makes the new one a no-op.
 */
export function submitList<I, R extends ListResult<I>>(
  state: ListState<I>,
  call: (query: string) => Promise<R | null>,
  also?: (result: R) => void,
): Promise<void> {
  const query = state.text.trim();
  if (query === '') return Promise.resolve();
  state.lastQuery = query;
  return searchList(state, query, call, also);
}

/** Pull to refresh: the last submitted query again, when there is one. */
export function refreshList<I, R extends ListResult<I>>(
  state: ListState<I>,
  call: (query: string) => Promise<R | null>,
  also?: (result: R) => void,
): Promise<void> {
  if (state.lastQuery === '') return Promise.resolve();
  return searchList(state, state.lastQuery, call, also);
}

async function searchList<I, R extends ListResult<I>>(
  state: ListState<I>,
  query: string,
  call: (query: string) => Promise<R | null>,
  also?: (result: R) => void,
): Promise<void> {
  if (state.loading) return;
  state.loading = true;
  state.searched = true;
  state.error = null;
  state.offline = false;
  try {
    // Outside the program the command answers null: an empty result.
    const result = await call(query);
    state.items = result?.items ?? [];
    state.total = result?.total ?? 0;
    state.offline = result?.offline ?? false;
    state.error = result?.error ?? null;
    if (result) also?.(result);
  } catch (reason) {
    state.error = errorText(reason);
    state.items = [];
    state.total = 0;
  } finally {
    state.loading = false;
  }
}

export interface YoutubeResultLike {
  channel_id: string | null;
  videos: YoutubeVideo[];
  error: string | null;
}

export async function submitYoutube(
  state: YoutubeState,
  call: (query: string) => Promise<YoutubeResultLike | null>,
): Promise<void> {
  const query = state.text.trim();
  if (query === '' || state.loading) return;
  state.loading = true;
  state.searched = true;
  state.error = null;
  try {
    const result = await call(query);
    state.videos = result?.videos ?? [];
    state.channelId = result?.channel_id ?? null;
    state.error = result?.error ?? null;
  } catch (reason) {
    state.error = errorText(reason);
    state.videos = [];
    state.channelId = null;
  } finally {
    state.loading = false;
  }
}

/** Which of the lines under a Habr or web search form are shown. */
export interface ListLines {
  error: string | null;
  /** The panel's fixed offline line; an error takes its place. */
  offline: boolean;
  /** The "found" line with the total. */
  count: boolean;
  /** The "nothing found" line. */
  empty: boolean;
}

export function listLines(state: ListState<unknown>): ListLines {
  const finished = state.searched && !state.loading;
  return {
    error: state.error,
    offline: state.offline && state.error === null,
    count: finished && state.total > 0,
    empty: finished && state.items.length === 0 && state.error === null && !state.offline,
  };
}

export interface YoutubeLines {
  error: string | null;
  /** Shown only when there is no error. */
  channelId: string | null;
  /** The "no videos" line. */
  empty: boolean;
}

export function youtubeLines(state: YoutubeState): YoutubeLines {
  return {
    error: state.error,
    channelId: state.error === null ? state.channelId : null,
    empty: state.searched && !state.loading && state.videos.length === 0 && state.error === null,
  };
}

/** A date-time text as its calendar date in UTC, "YYYY-MM-DD"; text that is no date stays as it is. */
export function utcDate(text: string): string {
  const time = Date.parse(text);
  if (Number.isNaN(time)) return text;
  const date = new Date(time);
  const pad = (n: number, width: number) => String(n).padStart(width, '0');
  return `${pad(date.getUTCFullYear(), 4)}-${pad(date.getUTCMonth() + 1, 2)}-${pad(date.getUTCDate(), 2)}`;
}
