// Where the model server is and the key it wants. The address is the user's
// (stored in the page), else the build's, else the local Ollama; the key is
// held by the backend in the system's secret store and, in the page, only in
// memory. Both are read afresh for every request.

import { llmKeyGet, llmKeySet, llmOriginSet } from '../commands';
import { readLlmBaseUrl, writeLlmBaseUrl } from '../storage';

export const DEFAULT_BASE_URL = 'http://127.0.0.1:11434/v1';
// The local server ignores the token; the header only has to be there.
export const DEFAULT_API_KEY = 'ollama-local';

function nonBlank(value: string | null | undefined): string | null {
  return value != null && value.trim() !== '' ? value.trim() : null;
}

/** A usable base URL in the form requests are built from (no trailing slash), or null. */
export function normaliseBaseUrl(text: string): string | null {
  const trimmed = text.trim();
  try {
    const url = new URL(trimmed);
    if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.username || url.password) return null;
    if (url.search || url.hash) return null;
    return `${url.origin}${url.pathname}`.replace(/\/+$/, '');
  } catch {
    return null;
  }
}

export function buildBaseUrl(): string {
  return normaliseBaseUrl(nonBlank(import.meta.env.LLM_BASE_URL) ?? '') ?? DEFAULT_BASE_URL;
}

export function effectiveBaseUrl(): string {
  return normaliseBaseUrl(readLlmBaseUrl() ?? '') ?? buildBaseUrl();
}

/** The native API lives at the server's root, beside the OpenAI-compatible /v1. */
export function serverRoot(baseUrl: string): string {
  return baseUrl.replace(/\/+$/, '').replace(/\/v1$/, '');
}

export function originOf(baseUrl: string): string {
  try {
    return new URL(baseUrl).origin;
  } catch {
    return '';
  }
}

/** The local Ollama that the backend's supervisor looks after. */
export function isLocalOllama(baseUrl: string): boolean {
  const origin = originOf(baseUrl);
  return origin === 'http://127.0.0.1:11434' || origin === 'http://localhost:11434';
}

// The page's policy lets it connect to the local Ollama and to the origin
// that was configured when the page was loaded; another origin needs the
// backend to widen the policy and the page to be loaded again.
const loadedOrigin = originOf(effectiveBaseUrl());

export function pageCanReach(baseUrl: string): boolean {
  return isLocalOllama(baseUrl) || originOf(baseUrl) === loadedOrigin;
}

let key: string | null = null;
let keyStored = true;

/** The bearer token of the next request. */
export function apiKey(): string {
  return nonBlank(key) ?? nonBlank(import.meta.env.LLM_API_KEY) ?? DEFAULT_API_KEY;
}

/** The key as the user set it ('' for none), and whether it outlives this run. */
export function currentKey(): { key: string; stored: boolean } {
  return { key: key ?? '', stored: keyStored };
}

let loading: Promise<void> = Promise.resolve();

/** Fetches the key from the backend once the page has started; a failure leaves the default. */
export function loadKey(): Promise<void> {
  loading = (async () => {
    try {
      const answer = await llmKeyGet();
      key = answer.key;
      keyStored = answer.stored;
    } catch {
      // No key known: requests carry the default.
    }
  })();
  return loading;
}

/** Settles once the key asked for at start-up is known, so the first request carries it. */
export function keyKnown(): Promise<void> {
  return loading;
}

/**
 * Saves the address and the key. Resolves to whether the page must be
 * loaded again before it can reach the new address.
 */
export async function saveEndpoint(baseUrl: string, newKey: string): Promise<{ reload: boolean; stored: boolean }> {
  const origin = originOf(baseUrl);
  await llmOriginSet({ origin: isLocalOllama(baseUrl) ? '' : origin });
  const answer = await llmKeySet({ key: newKey });
  key = newKey;
  keyStored = answer.stored;
  writeLlmBaseUrl(baseUrl === buildBaseUrl() ? null : baseUrl);
  return { reload: !pageCanReach(baseUrl), stored: answer.stored };
}
