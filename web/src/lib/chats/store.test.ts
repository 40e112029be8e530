import { IDBFactory } from 'fake-indexeddb';
import { describe, expect, it, vi } from 'vitest';
import type { ChatMessage } from '../llm/messages';
import { importLegacyHistory } from './migrate';
import { ChatSaves } from './saves';
import { ChatStore, MAX_STORED_CHATS } from './store';

const user = (content: string, id = 'u'): ChatMessage => ({ id, role: 'user', content, ts: 1 });
const LEGACY = 'tarvik.chat.history.v1';

describe('the chat store', () => {
  it('keeps 50 chats, dropping the oldest and never the one just saved', async () => {
    const store = new ChatStore();
    for (let i = 0; i < MAX_STORED_CHATS; i++) {
      await store.saveChat(`c${i}`, `t${i}`, [user('x')], new Date(Date.UTC(2025, 0, 1, 0, i + 1)));
    }
    await store.saveChat('new', 'n', [user('y')], new Date(Date.UTC(2025, 0, 1, 2)));
    const ids = (await store.list()).map((c) => c.id);
    expect(ids).toHaveLength(MAX_STORED_CHATS);
    expect(ids[0]).toBe('new');
    expect(ids).not.toContain('c0');
    expect(await store.messages('c0')).toEqual([]);
    // Saved with the oldest stamp of all, it still is not the one removed.
    await store.saveChat('c0', 'again', [user('z')], new Date(Date.UTC(2020, 0, 1)));
    expect((await store.list()).map((c) => c.id)).toContain('c0');
    expect(await store.list()).toHaveLength(MAX_STORED_CHATS);
  });

  it('lists chats with messages newest first, renames and deletes', async () => {
    const store = new ChatStore();
    await store.saveChat('old', 'Old', [user('1', 'a'), user('2', 'b')], new Date('2025-01-01T00:00:00.000Z'));
    await store.saveChat('new', 'New', [user('3')], new Date('2025-02-01T00:00:00.000Z'));
    await store.saveChat('empty', 'Empty', [], new Date('2025-03-01T00:00:00.000Z'));
    expect(await store.list()).toEqual([
      { id: 'new', title: 'New', lastMessageAt: '2025-02-01T00:00:00.000Z', messageCount: 1 },
      { id: 'old', title: 'Old', lastMessageAt: '2025-01-01T00:00:00.000Z', messageCount: 2 },
    ]);
    expect(await store.renameChat('old', 'Renamed')).toBe(true);
    expect(await store.renameChat('missing', 'x')).toBe(false);
    await store.deleteChat('new');
    expect((await store.list()).map((c) => c.title)).toEqual(['Renamed']);
    expect(await store.messages('new')).toEqual([]);
    expect((await store.messages('old')).map((m) => m.content)).toEqual(['1', '2']);
  });

  it('writes only the messages that changed, and a streamed one on its own', async () => {
    const store = new ChatStore();
    const put = vi.spyOn(IDBObjectStore.prototype, 'put');
    const messages = Array.from({ length: 300 }, (_, i) => user(`ответ ${i}`, `m${i}`));
    await store.saveChat('c', 'C', messages);
    expect(put).toHaveBeenCalledTimes(301);
    put.mockClear();
    const answer: ChatMessage = { id: 'a', role: 'assistant', content: 'нач', ts: 2, streaming: true };
    await store.saveChat('c', 'C', [...messages, answer]);
    expect(put).toHaveBeenCalledTimes(2);
    put.mockClear();
    await store.saveMessage('c', { ...answer, content: 'начало ответа' });
    expect(put).toHaveBeenCalledTimes(1);
    expect((await store.messages('c')).at(-1)).toEqual({ ...answer, content: 'начало ответа' });
  });
});

describe('importing the old history', () => {
  const chat = (id: string, at: string, content: string) => ({
    id,
    title: `T ${id}`,
    lastMessageAt: at,
    messages: [user(content, `${id}-q`), { id: `${id}-a`, role: 'assistant', content: `re ${content}`, ts: 2, routingMode: 'Default' }],
  });

  it('brings every chat over whole, then removes the old key; a chat saved later is kept', async () => {
    const store = new ChatStore();
    await store.saveChat('b', 'Newer here', [user('новее', 'b-q')], new Date('2026-01-01T00:00:00.000Z'));
    localStorage.setItem(LEGACY, JSON.stringify({ chats: { a: chat('a', '2025-01-01T00:00:00.000Z', 'один'), b: chat('b', '2025-01-02T00:00:00.000Z', 'два'), e: { id: 'e', title: 'E', messages: [] } } }));
    expect(await importLegacyHistory(store)).toBe('imported');
    expect(localStorage.getItem(LEGACY)).toBeNull();
    expect((await store.list()).map((c) => [c.id, c.title, c.messageCount])).toEqual([
      ['b', 'Newer here', 1],
      ['a', 'T a', 2],
    ]);
    expect(await store.messages('a')).toEqual(chat('a', '', 'один').messages);
    expect(await importLegacyHistory(store)).toBe('nothing');
  });

  it('keeps the old key when the store cannot take the chats', async () => {
    const raw = JSON.stringify({ chats: { a: chat('a', '2025-01-01T00:00:00.000Z', 'один') } });
    localStorage.setItem(LEGACY, raw);
    vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    await expect(importLegacyHistory(new ChatStore())).rejects.toThrow('quota');
    expect(localStorage.getItem(LEGACY)).toBe(raw);
  });

  it.each(['{"chats": {"a": {', '[]', 'null', '{"other":1}'])('sets %j aside unchanged and says it is damaged', async (raw) => {
    localStorage.setItem(LEGACY, raw);
    expect(await importLegacyHistory(new ChatStore())).toBe('damaged');
    expect(localStorage.getItem(LEGACY)).toBeNull();
    expect(localStorage.getItem(`${LEGACY}.damaged`)).toBe(raw);
    expect(await importLegacyHistory(new ChatStore())).toBe('nothing');
  });

  it('keeps a damaged history in the store when local storage has no room for the copy', async () => {
    const raw = '{"chats": broken';
    localStorage.setItem(LEGACY, raw);
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
      if (key.endsWith('.damaged')) throw new DOMException('full', 'QuotaExceededError');
      setItem.call(this, key, value);
    });
    const factory = new IDBFactory();
    expect(await importLegacyHistory(new ChatStore(factory))).toBe('damaged');
    expect(localStorage.getItem(LEGACY)).toBeNull();
    const db = await new Promise<IDBDatabase>((resolve) => {
      const r = factory.open('tarvik.chats');
      r.onsuccess = () => resolve(r.result);
    });
    const kept = await new Promise((resolve) => {
      const r = db.transaction('aside').objectStore('aside').get(`${LEGACY}.damaged`);
      r.onsuccess = () => resolve(r.result);
    });
    expect(kept).toBe(raw);
  });
});

describe('saving with failures', () => {
  it('tells a failure, keeps the chat listed and readable, retries every 10 s until it is stored', async () => {
    // Only the retry's clock: the store schedules its own work on timers.
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    try {
      const store = new ChatStore();
      const saves = new ChatSaves(store);
      const told: (string | null)[] = [];
      saves.watch((f) => told.push(f));
      await saves.save('ok', 'Stored', [user('был')]);
      const put = vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(() => {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      });
      expect(await saves.save('c', 'Waiting', [user('не влезло')])).toBe(false);
      expect(told).toEqual(['The quota has been exceeded.']);
      expect((await saves.list()).map((c) => c.id)).toEqual(['c', 'ok']);
      expect((await saves.messages('c')).map((m) => m.content)).toEqual(['не влезло']);
      await vi.advanceTimersByTimeAsync(10_000);
      await vi.waitFor(() => expect(told).toHaveLength(2));
      put.mockRestore();
      await vi.advanceTimersByTimeAsync(10_000);
      await vi.waitFor(() => expect(told.at(-1)).toBeNull());
      expect((await store.messages('c')).map((m) => m.content)).toEqual(['не влезло']);
      // Nothing was given up to make room.
      expect((await store.messages('ok')).map((m) => m.content)).toEqual(['был']);
      await vi.advanceTimersByTimeAsync(30_000);
      expect(told).toHaveLength(3);
    } finally {
      vi.useRealTimers();
    }
  });
});
