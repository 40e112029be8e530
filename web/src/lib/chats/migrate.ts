// Bringing the chats of the older single-document history into the store, once.

import type { ChatMessage } from '../llm/messages';
import { readLegacyHistory, removeLegacyHistory, setLegacyHistoryAside } from '../storage';
import type { ChatStore, StoredChat } from './store';

export type ImportOutcome = 'nothing' | 'imported' | 'damaged';

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

/** The chats of a history document, or null when the text is not one. */
export function parseLegacyHistory(raw: string): StoredChat[] | null {
  let doc: unknown;
  try {
    doc = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!isObject(doc) || !isObject(doc.chats)) return null;
  const chats: StoredChat[] = [];
  for (const [id, chat] of Object.entries(doc.chats)) {
    // Chats that were never listed (no messages) are not worth bringing over.
    if (!isObject(chat) || !Array.isArray(chat.messages) || chat.messages.length === 0) continue;
    chats.push({
      id,
      title: typeof chat.title === 'string' ? chat.title : '',
      messages: (chat.messages as unknown[]).filter(isObject) as unknown as ChatMessage[],
      lastMessageAt: typeof chat.lastMessageAt === 'string' ? chat.lastMessageAt : '',
    });
  }
  return chats;
}

/** JSON with the keys in order, so two copies of a message compare equal whatever built them. */
function canonical(value: unknown): string {
  return JSON.stringify(value, (_key, v: unknown) =>
    isObject(v) ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, v[k]])) : v,
  );
}

/**
 * Imports the old history. The old key stays until every imported chat has been read back from the
 * store as it was; a value that is not a history is never overwritten: it is set aside (under a key
 * of its own, or in the store when local storage has no room for a copy) and reported as damaged.
 * Rejects when the store fails; the old key is then left for the next start.
 */
export async function importLegacyHistory(store: ChatStore): Promise<ImportOutcome> {
  const raw = readLegacyHistory();
  if (raw === null) return 'nothing';
  const chats = parseLegacyHistory(raw);
  if (chats === null) {
    if (!setLegacyHistoryAside(raw)) {
      await store.putAside('tarvik.chat.history.v1.damaged', raw);
      removeLegacyHistory();
    }
    return 'damaged';
  }
  await store.importChats(chats);
  const listed = new Map((await store.list()).map((c) => [c.id, c.lastMessageAt]));
  for (const chat of chats) {
    // A chat the store held already, saved later than this copy, is the one to keep.
    if ((listed.get(chat.id) ?? '') > chat.lastMessageAt) continue;
    if (canonical(await store.messages(chat.id)) !== canonical(chat.messages)) {
      throw new Error(`chat ${chat.id} did not read back whole`);
    }
  }
  removeLegacyHistory();
  return 'imported';
}
