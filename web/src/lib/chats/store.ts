// The saved chats, in the page's IndexedDB: one record per chat (title, time of the last save, the
// order of its messages) and one per message. Saving a chat writes only the messages that changed
// since they were last written, so a long chat costs little to save; a message being streamed is
// written on its own.

import type { ChatMessage } from '../llm/messages';
import { committed, openDatabase, requested, StoreError } from './idb';
import { messageOf, recordOf, sameMessage, type MessageRecord } from './records';

export const MAX_STORED_CHATS = 50;
const DATABASE = 'tarvik.chats';
const VERSION = 1;
const CHATS = 'chats';
const MESSAGES = 'messages';
const ASIDE = 'aside';

export interface ChatRecord {
  id: string;
  title: string;
  /** ISO 8601 in UTC with milliseconds; compared as text. */
  lastMessageAt: string;
  /** Message ids in the order of the conversation. */
  order: string[];
}

export interface ChatSummary {
  id: string;
  title: string;
  lastMessageAt: string;
  messageCount: number;
}

export interface StoredChat {
  id: string;
  title: string;
  messages: ChatMessage[];
  lastMessageAt: string;
}

/** Every message of one chat, in key order. */
function chatRange(chatId: string): IDBKeyRange {
  // Arrays sort after every string, so [id, []] closes the range of [id, <any message id>].
  return IDBKeyRange.bound([chatId], [chatId, []]);
}

function upgrade(db: IDBDatabase): void {
  if (!db.objectStoreNames.contains(CHATS)) db.createObjectStore(CHATS, { keyPath: 'id' });
  if (!db.objectStoreNames.contains(MESSAGES)) db.createObjectStore(MESSAGES, { keyPath: ['chatId', 'id'] });
  if (!db.objectStoreNames.contains(ASIDE)) db.createObjectStore(ASIDE);
}

export class ChatStore {
  #factory: IDBFactory | null;
  #db: Promise<IDBDatabase> | null = null;
  /** Per chat, the messages as last written, to leave unchanged ones alone. */
  #written = new Map<string, Map<string, ChatMessage>>();

  /** Without a factory, the page's IndexedDB. */
  constructor(factory: IDBFactory | null = null) {
    this.#factory = factory;
  }

  /** Opened on first use and again after a failed open: a folder made writable again is used. */
  #open(): Promise<IDBDatabase> {
    if (!this.#db) {
      const factory = this.#factory ?? globalThis.indexedDB;
      if (!factory) return Promise.reject(new StoreError('IndexedDB is not available'));
      const opening = openDatabase(factory, DATABASE, VERSION, upgrade);
      this.#db = opening;
      opening.then(
        (db) => {
          // Another page upgrading the database, or the browser closing it: open afresh next time.
          db.onversionchange = () => {
            db.close();
            this.#db = null;
          };
          db.onclose = () => {
            this.#db = null;
          };
        },
        () => {
          if (this.#db === opening) this.#db = null;
        },
      );
    }
    return this.#db;
  }

  async #transaction(stores: string[], mode: IDBTransactionMode): Promise<IDBTransaction> {
    const db = await this.#open();
    try {
      return db.transaction(stores, mode);
    } catch (e) {
      // A closed connection: the next call opens a new one.
      this.#db = null;
      throw new StoreError(e instanceof Error ? e.message : String(e));
    }
  }

  async list(): Promise<ChatSummary[]> {
    const tx = await this.#transaction([CHATS], 'readonly');
    const chats = await requested(tx.objectStore(CHATS).getAll() as IDBRequest<ChatRecord[]>);
    return chats
      .filter((c) => c.order.length > 0)
      .map((c) => ({ id: c.id, title: c.title, lastMessageAt: c.lastMessageAt, messageCount: c.order.length }))
      .sort((a, b) => b.lastMessageAt.localeCompare(a.lastMessageAt));
  }

  /** The chat's messages in order; empty when there is no such chat. */
  async messages(chatId: string): Promise<ChatMessage[]> {
    const tx = await this.#transaction([CHATS, MESSAGES], 'readonly');
    const [chat, records] = await Promise.all([
      requested(tx.objectStore(CHATS).get(chatId) as IDBRequest<ChatRecord | undefined>),
      requested(tx.objectStore(MESSAGES).getAll(chatRange(chatId)) as IDBRequest<MessageRecord[]>),
    ]);
    if (!chat) return [];
    const byId = new Map(records.map((r) => [r.id, r]));
    const ordered = chat.order.map((id) => byId.get(id)).filter((r): r is MessageRecord => r !== undefined);
    // A message written on its own before its chat's record was (an answer streamed into a chat
    // whose save had failed) still belongs to the chat.
    const listed = new Set(chat.order);
    ordered.push(...records.filter((r) => !listed.has(r.id)).sort((a, b) => a.ts - b.ts));
    const messages = await Promise.all(ordered.map(messageOf));
    this.#written.set(chatId, new Map(messages.map((m) => [m.id, m])));
    return messages;
  }

  /**
   * Stores the chat with `lastMessageAt` = now; then, past 50 chats, removes the oldest others.
   * Rejects with a StoreError when nothing could be stored (full, read-only, unavailable).
   */
  async saveChat(id: string, title: string, messages: readonly ChatMessage[], now: Date = new Date()): Promise<void> {
    const known = this.#written.get(id) ?? new Map<string, ChatMessage>();
    // The chat's messages are never changed in place: the object written last time is the message
    // unchanged, and a long chat's save compares only what is new.
    const changed = messages.filter((m) => {
      const before = known.get(m.id);
      return before !== m && (!before || !sameMessage(before, m));
    });
    const records = changed.map((m) => recordOf(id, m));
    const tx = await this.#transaction([CHATS, MESSAGES], 'readwrite');
    const chats = tx.objectStore(CHATS);
    const stored = tx.objectStore(MESSAGES);
    const record: ChatRecord = { id, title, lastMessageAt: now.toISOString(), order: messages.map((m) => m.id) };
    chats.put(record);
    for (const r of records) stored.put(r);
    // Messages the chat no longer has (none today, but a stored chat must be what was saved).
    const keep = new Set(record.order);
    for (const old of known.keys()) if (!keep.has(old)) stored.delete([id, old]);
    const all = (await requested(chats.getAll() as IDBRequest<ChatRecord[]>)).filter((c) => c.id !== id);
    const excess = all.length + 1 - MAX_STORED_CHATS;
    const dropped = excess > 0 ? all.sort((a, b) => a.lastMessageAt.localeCompare(b.lastMessageAt)).slice(0, excess) : [];
    for (const old of dropped) {
      chats.delete(old.id);
      stored.delete(chatRange(old.id));
    }
    await committed(tx);
    this.#written.set(id, new Map(messages.map((m) => [m.id, m])));
    for (const old of dropped) this.#written.delete(old.id);
  }

  /** Writes one message of a chat and nothing else (an answer as it streams). */
  async saveMessage(chatId: string, message: ChatMessage): Promise<void> {
    const record = recordOf(chatId, message);
    const tx = await this.#transaction([MESSAGES], 'readwrite');
    tx.objectStore(MESSAGES).put(record);
    await committed(tx);
    let known = this.#written.get(chatId);
    if (!known) this.#written.set(chatId, (known = new Map()));
    known.set(message.id, message);
  }

  async deleteChat(chatId: string): Promise<void> {
    const tx = await this.#transaction([CHATS, MESSAGES], 'readwrite');
    tx.objectStore(CHATS).delete(chatId);
    tx.objectStore(MESSAGES).delete(chatRange(chatId));
    await committed(tx);
    this.#written.delete(chatId);
  }

  /** False when there is no such chat. */
  async renameChat(chatId: string, title: string): Promise<boolean> {
    const tx = await this.#transaction([CHATS], 'readwrite');
    const chats = tx.objectStore(CHATS);
    const chat = await requested(chats.get(chatId) as IDBRequest<ChatRecord | undefined>);
    if (chat) chats.put({ ...chat, title });
    await committed(tx);
    return chat !== undefined;
  }

  /**
   * Stores chats brought from elsewhere (the old history), each unless the store holds it already
   * saved as late or later, all in one transaction: either every one is stored or none.
   */
  async importChats(incoming: readonly StoredChat[]): Promise<void> {
    const records = incoming.map((chat) => ({
      chat: { id: chat.id, title: chat.title, lastMessageAt: chat.lastMessageAt, order: chat.messages.map((m) => m.id) },
      messages: chat.messages.map((m) => recordOf(chat.id, m)),
    }));
    const tx = await this.#transaction([CHATS, MESSAGES], 'readwrite');
    const chats = tx.objectStore(CHATS);
    const stored = tx.objectStore(MESSAGES);
    const present = new Map((await requested(chats.getAll() as IDBRequest<ChatRecord[]>)).map((c) => [c.id, c]));
    for (const { chat, messages } of records) {
      const have = present.get(chat.id);
      if (have && have.lastMessageAt >= chat.lastMessageAt) continue;
      chats.put(chat);
      stored.delete(chatRange(chat.id));
      for (const m of messages) stored.put(m);
    }
    await committed(tx);
    for (const { chat } of records) this.#written.delete(chat.id);
  }

  /** Keeps a text under a name of its own, away from the chats (a history that could not be read). */
  async putAside(name: string, text: string): Promise<void> {
    const tx = await this.#transaction([ASIDE], 'readwrite');
    tx.objectStore(ASIDE).put(text, name);
    await committed(tx);
  }
}
