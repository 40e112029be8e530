import { describe, expect, it, vi } from 'vitest';
import type { HabrItem, HabrSearchResult, WebSearchResult, YoutubeLatestResult } from '../types';
import {
  canSubmit,
  listLines,
  newListState,
  newWebState,
  newYoutubeState,
  refreshList,
  submitList,
  submitYoutube,
  utcDate,
  youtubeLines,
} from './search-panel';

const item: HabrItem = { title: 'Rust', url: 'https://habr.com/1', author: 'a', time: 't', snippet: 's' };

function habr(over: Partial<HabrSearchResult> = {}): HabrSearchResult {
  return { query: 'q', total: 1, items: [item], offline: false, error: null, ...over };
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('list search (Habr, web)', () => {
  it('searches the trimmed text, remembers it and shows the answer', async () => {
    const state = newListState<HabrItem>();
    state.text = '  rust  ';
    const call = vi.fn(async () => habr({ total: 40 }));
    await submitList(state, call);
    expect(call).toHaveBeenCalledWith('rust');
    expect(state).toMatchObject({ lastQuery: 'rust', items: [item], total: 40, loading: false, searched: true });
    expect(listLines(state)).toEqual({ error: null, offline: false, count: true, empty: false });
  });

  it('ignores blank text and a second submission while a search runs', async () => {
    const state = newListState<HabrItem>();
    const call = vi.fn();
    state.text = '   ';
    await submitList(state, call);
    expect(state.searched).toBe(false);

    const first = deferred<HabrSearchResult>();
    call.mockReturnValueOnce(first.promise);
    state.text = 'one';
    const running = submitList(state, call);
    expect(state.loading).toBe(true);
    expect(canSubmit(state)).toBe(false);
    state.text = 'two';
    await submitList(state, call);
    first.resolve(habr());
    await running;
    expect(call.mock.calls).toEqual([['one']]);
    expect(state.items).toEqual([item]);
  });

  it('a failed call shows its text and clears the results; the next search clears the error', async () => {
    const state = newListState<HabrItem>();
    state.text = 'rust';
    await submitList(state, async () => habr({ total: 7 }));
    await submitList(state, async () => Promise.reject(new Error('command search_habr failed')));
    expect(state).toMatchObject({ error: 'command search_habr failed', items: [], total: 0 });
    expect(listLines(state)).toEqual({ error: 'command search_habr failed', offline: false, count: false, empty: false });

    const next = deferred<HabrSearchResult>();
    const running = submitList(state, () => next.promise);
    expect(state.error).toBeNull();
    next.resolve(habr());
    await running;
  });

  it.each([
    [
      'offline with an error shows only the error',
      habr({ offline: true, error: 'zeze-ridudo returned 404 Not Found', items: [], total: 0 }),
      { error: 'zeze-ridudo returned 404 Not Found', offline: false, count: false, empty: false },
    ],
    [
      'offline without an error shows the fixed line',
      habr({ offline: true, items: [], total: 0 }),
      { error: null, offline: true, count: false, empty: false },
    ],
    [
      'total 0 and no items says nothing was found, without a count',
      habr({ items: [], total: 0 }),
      { error: null, offline: false, count: false, empty: true },
    ],
    [
      'items without a total: no count line, no empty line',
      habr({ total: 0 }),
      { error: null, offline: false, count: false, empty: false },
    ],
  ])('%s', async (_, result, lines) => {
    const state = newListState<HabrItem>();
    state.text = 'rust';
    await submitList(state, async () => result);
    expect(listLines(state)).toEqual(lines);
  });

  it('shows no lines before the first search or while one runs', async () => {
    const state = newListState<HabrItem>();
    expect(listLines(state)).toEqual({ error: null, offline: false, count: false, empty: false });
    const next = deferred<HabrSearchResult>();
    state.text = 'rust';
    const running = submitList(state, () => next.promise);
    expect(listLines(state)).toEqual({ error: null, offline: false, count: false, empty: false });
    next.resolve(habr({ items: [], total: 0 }));
    await running;
  });

  it('refresh repeats the last submitted query, not the field, and does nothing before one', async () => {
    const state = newListState<HabrItem>();
    const call = vi.fn(async () => habr());
    await refreshList(state, call);
    expect(call).not.toHaveBeenCalled();
    state.text = 'rust';
    await submitList(state, call);
    state.text = 'half-typed';
    await refreshList(state, call);
    expect(call.mock.calls).toEqual([['rust'], ['rust']]);
  });

  it('treats the neutral null answer (no shell) as an empty result', async () => {
    const state = newWebState();
    state.text = 'x';
    await submitList(state, async () => null);
    expect(listLines(state)).toEqual({ error: null, offline: false, count: false, empty: true });
  });

  it('the web panel also keeps the backend name', async () => {
    const state = newWebState();
    state.text = 'Rust 1.83';
    const result: WebSearchResult = { query: 'Rust 1.83', backend: 'ddg-html', total: 0, items: [], offline: false, error: null };
    await submitList(state, async () => result, (r) => (state.backend = r.backend));
    expect(state.backend).toBe('ddg-html');
  });
});

describe('YouTube search', () => {
  const video = { title: 'V', url: 'https://youtu.be/x', channel: 'C', published: '2024-03-05T17:00:07+00:00', thumbnail: null };
  const answer = (over: Partial<YoutubeLatestResult>): YoutubeLatestResult => ({
    query: 'q',
    channel_id: 'UC123',
    videos: [video],
    error: null,
    ...over,
  });

  it.each([
    ['videos and a channel', answer({}), { error: null, channelId: 'UC123', empty: false }],
    ['an error with a channel id shows only the error', answer({ videos: [], error: 'YouTube RSS вернул 404 Not Found для канала UC123' }), { error: 'YouTube RSS вернул 404 Not Found для канала UC123', channelId: null, empty: false }],
    ['no videos and no error', answer({ videos: [] }), { error: null, channelId: 'UC123', empty: true }],
  ])('%s', async (_, result, lines) => {
    const state = newYoutubeState();
    state.text = ' @channel ';
    const call = vi.fn(async () => result);
    await submitYoutube(state, call);
    expect(call).toHaveBeenCalledWith('@channel');
    expect(youtubeLines(state)).toEqual(lines);
  });

  it('a failed call clears videos and channel; a second submission while loading is ignored', async () => {
    const state = newYoutubeState();
    state.text = 'x';
    await submitYoutube(state, async () => answer({}));
    const pending = deferred<YoutubeLatestResult>();
    const call = vi.fn(() => pending.promise);
    const running = submitYoutube(state, call);
    await submitYoutube(state, call);
    expect(call).toHaveBeenCalledTimes(1);
    pending.resolve(answer({}));
    await running;

    await submitYoutube(state, async () => Promise.reject('boom'));
    expect(state).toMatchObject({ error: 'boom', videos: [], channelId: null, loading: false });
  });
});

describe('utcDate', () => {
  it.each([
    ['2024-03-05T17:00:07+00:00', '2024-03-05'],
    // Late evening west of Greenwich is already the next day in UTC.
    ['2024-03-05T22:30:00-05:00', '2024-03-06'],
    ['2023-12-31T23:59:59+00:00', '2023-12-31'],
    ['not a date', 'not a date'],
    ['', ''],
  ])('%s → %s', (text, date) => expect(utcDate(text)).toBe(date));
});
