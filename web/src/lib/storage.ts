// Every local-storage key of the page, read and written only here.
//
// The store can be missing (storage disabled), refuse writes (full) or throw on
// access; none of that may break the page, so every access is guarded and a
// failure reads as "no value" and writes as a no-op.

import { isRoutingMode, type ChatMessage, type RoutingMode } from './llm/messages';

const KEY = {
  chatHistory: 'tarvik.chat.history.v1',
  modelOverride: 'tarvik.model.override',
  visionModelOverride: 'tarvik.visionModel.override',
  llmBaseUrl: 'tarvik.llm.baseUrl.v1',
  routingOverride: 'tarvik.routing.override',
  theme: 'tarvik.theme',
  onboardingCompleted: 'tarvik.onboarding.completed.v1',
  onboardingCompletedAt: 'tarvik.onboarding.completed.v1.ts',
} as const;

function store(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function read(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch {
    // Full or unavailable: the page carries on with what it has in memory.
  }
}

function remove(key: string): void {
  try {
    store()?.removeItem(key);
  } catch {
    // As for write.
  }
}

/** Stores a value, or removes the key when the value is blank. */
function writeOrRemoveBlank(key: string, value: string | null): void {
  if (value === null || value.trim() === '') remove(key);
  else write(key, value);
}

// Theme

export function readThemeRaw(): string | null {
  return read(KEY.theme);
}

export function writeThemeRaw(value: string): void {
  write(KEY.theme, value);
}

/**
 * Calls back when another page of the same origin changed the theme key
 * (the storage event never fires for this page's own writes).
 */
export function onThemeChangedElsewhere(callback: () => void): () => void {
  const listener = (e: StorageEvent) => {
    // A null key means the whole store was cleared, which changes the theme too.
    if (e.key === KEY.theme || e.key === null) callback();
  };
  window.addEventListener('storage', listener);
  return () => window.removeEventListener('storage', listener);
}

// First-run tour

export function isTourCompleted(): boolean {
  return read(KEY.onboardingCompleted) === 'true';
}

export function markTourCompleted(nowMs: number): void {
  write(KEY.onboardingCompleted, 'true');
  write(KEY.onboardingCompletedAt, String(Math.trunc(nowMs)));
}

export function clearTourCompletion(): void {
  remove(KEY.onboardingCompleted);
  remove(KEY.onboardingCompletedAt);
}

// Model overrides

export function readModelOverride(): string | null {
  return read(KEY.modelOverride);
}

export function writeModelOverride(value: string | null): void {
  writeOrRemoveBlank(KEY.modelOverride, value);
}

export function readVisionModelOverride(): string | null {
  return read(KEY.visionModelOverride);
}

export function writeVisionModelOverride(value: string | null): void {
  writeOrRemoveBlank(KEY.visionModelOverride, value);
}

/** Calls back when another page changed either model override. */
export function onModelOverrideChangedElsewhere(callback: () => void): () => void {
  const listener = (e: StorageEvent) => {
    if (e.key === KEY.modelOverride || e.key === KEY.visionModelOverride || e.key === null) callback();
  };
  window.addEventListener('storage', listener);
  return () => window.removeEventListener('storage', listener);
}

// The model server's address (its key is kept by the backend in the system's secret store, never here)

export function readLlmBaseUrl(): string | null {
  return read(KEY.llmBaseUrl);
}

export function writeLlmBaseUrl(value: string | null): void {
  writeOrRemoveBlank(KEY.llmBaseUrl, value);
}

// Routing pick of the routing dialog

/** The stored pick, or null for none or anything that is not a mode. */
export function readRoutingPick(): RoutingMode | null {
  const value = read(KEY.routingOverride);
  return isRoutingMode(value) ? value : null;
}

export function writeRoutingPick(mode: RoutingMode): void {
  write(KEY.routingOverride, mode);
}

// Chat history: one JSON document holding every saved chat.

export const MAX_STORED_CHATS = 50;

export interface StoredChat {
  id: string;
  title: string;
  messages: ChatMessage[];
  /** ISO 8601 in UTC with milliseconds; compared as text. */
  lastMessageAt: string;
}

export interface HistoryDocument {
  chats: Record<string, StoredChat>;
}

export interface ChatSummary {
  id: string;
  title: string;
  lastMessageAt: string;
  messageCount: number;
}

export function loadHistory(): HistoryDocument {
  const raw = read(KEY.chatHistory);
  if (raw === null) return { chats: {} };
  try {
    const doc: unknown = JSON.parse(raw);
    if (!doc || typeof doc !== 'object' || Array.isArray(doc)) return { chats: {} };
    const chats = (doc as { chats?: unknown }).chats;
    if (!chats || typeof chats !== 'object' || Array.isArray(chats)) return { chats: {} };
    return { chats: chats as Record<string, StoredChat> };
  } catch {
    return { chats: {} };
  }
}

/** False when the store is full or unavailable; the caller keeps the chat on screen. */
export function saveHistory(doc: HistoryDocument): boolean {
  try {
    const s = store();
    if (!s) return false;
    s.setItem(KEY.chatHistory, JSON.stringify(doc));
    return true;
  } catch {
    return false;
  }
}

/**
 * Saves the chat. The store holds a few megabytes, and a few screenshots can take all of them;
 * rather than lose the whole history to pictures, the pictures are left out of the stored copy when
 * it does not fit (the other chats' first, then this one's) and their captions stay. The chat on
 * screen keeps them until it is closed.
 */
export function saveChat(id: string, title: string, messages: ChatMessage[], now: Date = new Date()): boolean {
  const doc = loadHistory();
  doc.chats[id] = { id, title, messages: messages.map(withoutOversizedPicture), lastMessageAt: now.toISOString() };
  const ids = Object.keys(doc.chats);
  if (ids.length > MAX_STORED_CHATS) {
    const oldestFirst = ids
      .filter((other) => other !== id)
      .sort((a, b) => stamp(doc.chats[a]).localeCompare(stamp(doc.chats[b])));
    for (const old of oldestFirst.slice(0, ids.length - MAX_STORED_CHATS)) delete doc.chats[old];
  }
  if (saveHistory(doc)) return true;
  const others = Object.keys(doc.chats).filter((other) => other !== id);
  if (others.some((other) => dropPictures(doc.chats[other])) && saveHistory(doc)) return true;
  return dropPictures(doc.chats[id]) && saveHistory(doc);
}

/**
 * A picture this large (a screenshot of a 4K screen) would fill most of the store on its own, and
 * writing it with every save of its chat would stall the page each time; it is never stored.
 */
export const MAX_STORED_PICTURE_CHARS = 1_500_000;

function withoutOversizedPicture(m: ChatMessage): ChatMessage {
  const big = (data: string | undefined) => data !== undefined && data.length > MAX_STORED_PICTURE_CHARS;
  if (!m || (!big(m.imageBase64) && !big(m.attachmentImageDataUrl))) return m;
  const out = { ...m };
  if (big(m.imageBase64)) delete out.imageBase64;
  if (big(m.attachmentImageDataUrl)) delete out.attachmentImageDataUrl;
  return out;
}

/** Leaves the pictures out of a stored chat; false when it had none. */
function dropPictures(chat: StoredChat | undefined): boolean {
  if (!chat || !Array.isArray(chat.messages)) return false;
  let dropped = false;
  chat.messages = chat.messages.map((m) => {
    if (!m || (m.imageBase64 === undefined && m.attachmentImageDataUrl === undefined)) return m;
    dropped = true;
    const { imageBase64: _image, attachmentImageDataUrl: _attached, ...rest } = m;
    return rest;
  });
  return dropped;
}

function stamp(chat: StoredChat | undefined): string {
  return typeof chat?.lastMessageAt === 'string' ? chat.lastMessageAt : '';
}

export function listChats(): ChatSummary[] {
  const doc = loadHistory();
  const list: ChatSummary[] = [];
  for (const [id, chat] of Object.entries(doc.chats)) {
    if (!chat || !Array.isArray(chat.messages) || chat.messages.length === 0) continue;
    list.push({
      id,
      title: typeof chat.title === 'string' ? chat.title : '',
      lastMessageAt: stamp(chat),
      messageCount: chat.messages.length,
    });
  }
  return list.sort((a, b) => b.lastMessageAt.localeCompare(a.lastMessageAt));
}

export function chatMessages(id: string): ChatMessage[] {
  const chat = loadHistory().chats[id];
  return chat && Array.isArray(chat.messages) ? chat.messages : [];
}

export function deleteChat(id: string): void {
  const doc = loadHistory();
  if (!(id in doc.chats)) return;
  delete doc.chats[id];
  saveHistory(doc);
}

export function renameChat(id: string, title: string): boolean {
  const doc = loadHistory();
  const chat = doc.chats[id];
  if (!chat) return false;
  chat.title = title;
  return saveHistory(doc);
}
