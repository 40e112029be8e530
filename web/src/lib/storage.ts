// Every local-storage key of the page, read and written only here.
//
// The store can be missing (storage disabled), refuse writes (full) or throw on
// access; none of that may break the page, so every access is guarded and a
// failure reads as "no value" and writes as a no-op.

import { isRoutingMode, type RoutingMode } from './llm/messages';

const KEY = {
  chatHistory: 'tarvik.chat.history.v1',
  damagedChatHistory: 'tarvik.chat.history.v1.damaged',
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

// The chat history as an older version kept it: one JSON document under one key. The chats now
// live in IndexedDB (lib/chats); this key is only read once, to bring them over, and then removed.

export function readLegacyHistory(): string | null {
  return read(KEY.chatHistory);
}

export function removeLegacyHistory(): void {
  remove(KEY.chatHistory);
}

/**
 * Moves a history that could not be read to a key of its own, where nothing overwrites it. False when
 * it could not be copied (the store is full: the copy is as large as the original), which leaves the
 * original where it is.
 */
export function setLegacyHistoryAside(raw: string): boolean {
  try {
    const s = store();
    if (!s) return false;
    s.setItem(KEY.damagedChatHistory, raw);
  } catch {
    return false;
  }
  remove(KEY.chatHistory);
  return true;
}
