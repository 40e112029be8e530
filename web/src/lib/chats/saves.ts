// When and how the chats are written: one queue of writes for the whole page, so they reach the store
// in the order they were asked for; a chat whose save failed is kept here, shown and offered to the
// store again on the next save and every 10 s, until it is stored. Nothing is ever given up to make
// room. The queue outlives the chat screen: leaving the tab loses nothing that was still waiting.

import type { ChatMessage } from '../llm/messages';
import { storeErrorText } from './idb';
import { ChatStore, type ChatSummary } from './store';

export const RETRY_MS = 10_000;

interface Pending {
  title: string;
  messages: ChatMessage[];
}

export class ChatSaves {
  readonly store: ChatStore;
  /** The text of the last failed write, until a write of every waiting chat succeeds. */
  failure: string | null = null;
  #pending = new Map<string, Pending>();
  #queue: Promise<void> = Promise.resolve();
  #retry: ReturnType<typeof setInterval> | null = null;
  #listeners = new Set<(failure: string | null) => void>();
  #retryMs: number;

  constructor(store: ChatStore, retryMs = RETRY_MS) {
    this.store = store;
    this.#retryMs = retryMs;
  }

  /** Calls back with every change of `failure`; returns the way to stop. */
  watch(listener: (failure: string | null) => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  /** Resolves once every write asked for so far is over (stored or failed). */
  settled(): Promise<void> {
    return this.#queue;
  }

  /** Stores the chat (and every chat still waiting); resolves with false while any is not stored. */
  save(id: string, title: string, messages: ChatMessage[]): Promise<boolean> {
    this.#pending.set(id, { title, messages });
    return this.#enqueue(() => this.#writeWaiting());
  }

  /** Writes one message of a chat; a failure is told like any other and the next save retries it. */
  saveMessage(chatId: string, message: ChatMessage): Promise<boolean> {
    return this.#enqueue(async () => {
      try {
        await this.store.saveMessage(chatId, message);
        return true;
      } catch (e) {
        this.#failed(e);
        return false;
      }
    });
  }

  /** The stored chats, with those that wait to be stored, most recent first. */
  async list(): Promise<ChatSummary[]> {
    let stored: ChatSummary[] = [];
    try {
      stored = await this.store.list();
    } catch {
      // Unreadable: only what waits here can be listed.
    }
    const waiting = [...this.#pending].map(([id, p]) => ({
      id,
      title: p.title,
      lastMessageAt: new Date().toISOString(),
      messageCount: p.messages.length,
    }));
    const ids = new Set(waiting.map((w) => w.id));
    return [...waiting, ...stored.filter((s) => !ids.has(s.id))];
  }

  /** The chat's messages: the copy waiting here if there is one, else the stored one. */
  async messages(id: string): Promise<ChatMessage[]> {
    const waiting = this.#pending.get(id);
    if (waiting) return waiting.messages;
    try {
      return await this.store.messages(id);
    } catch {
      return [];
    }
  }

  async rename(id: string, title: string): Promise<boolean> {
    const waiting = this.#pending.get(id);
    if (waiting) waiting.title = title;
    try {
      return (await this.store.renameChat(id, title)) || waiting !== undefined;
    } catch (e) {
      this.#failed(e);
      return waiting !== undefined;
    }
  }

  /** Deletes the chat; rejects with the store's error text when the store could not. */
  async remove(id: string): Promise<void> {
    this.#pending.delete(id);
    await this.#enqueue(() => this.store.deleteChat(id));
  }

  #enqueue<T>(write: () => Promise<T>): Promise<T> {
    const done = this.#queue.then(write);
    this.#queue = done.then(
      () => undefined,
      () => undefined,
    );
    return done;
  }

  async #writeWaiting(): Promise<boolean> {
    for (const [id, chat] of [...this.#pending]) {
      try {
        await this.store.saveChat(id, chat.title, chat.messages);
      } catch (e) {
        this.#failed(e);
        return false;
      }
      // A newer copy asked for meanwhile waits for its own write.
      if (this.#pending.get(id) === chat) this.#pending.delete(id);
    }
    this.#stored();
    return true;
  }

  #failed(error: unknown): void {
    this.#tell(storeErrorText(error));
    if (this.#retry === null) {
      this.#retry = setInterval(() => {
        if (this.#pending.size > 0) void this.#enqueue(() => this.#writeWaiting());
      }, this.#retryMs);
    }
  }

  #stored(): void {
    if (this.#retry !== null) clearInterval(this.#retry);
    this.#retry = null;
    if (this.failure !== null) this.#tell(null);
  }

  #tell(failure: string | null): void {
    this.failure = failure;
    for (const listener of this.#listeners) listener(failure);
  }
}

let shared: { saves: ChatSaves; factory: IDBFactory | undefined } | null = null;

declare global {
  interface Window {
    /** For the program's quit: resolves once the page's chat writes are over. */
    __tarvikChatsSettled?: () => Promise<void>;
  }
}

/** The page's one queue of chat writes, over the page's IndexedDB (which only tests ever replace). */
export function pageChatSaves(): ChatSaves {
  const factory = globalThis.indexedDB as IDBFactory | undefined;
  if (!shared || shared.factory !== factory) {
    const saves = new ChatSaves(new ChatStore(factory ?? null));
    shared = { saves, factory };
    if (typeof window !== 'undefined') window.__tarvikChatsSettled = () => saves.settled();
    // Where the web view offers it (WebView2), the chats are marked as never to be evicted when the
    // disk runs low; the program grants it to this page without asking the user.
    globalThis.navigator?.storage?.persist?.().catch(() => false);
  }
  return shared.saves;
}
