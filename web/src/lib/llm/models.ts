// The installed models, as the model picker and the settings list them.

import { apiKey, effectiveBaseUrl, keyKnown, serverRoot } from './endpoint';

const FETCH_LIMIT_MS = 5000;

export interface InstalledModel {
  name: string;
  size: number;
  modifiedAt: string;
  digest: string;
}

/** Whatever came back, as a clean sorted list; anything unexpected gives an empty one. */
export function parseTags(body: unknown): InstalledModel[] {
  if (!body || typeof body !== 'object') return [];
  const models = (body as { models?: unknown }).models;
  if (!Array.isArray(models)) return [];
  const list: InstalledModel[] = [];
  for (const entry of models) {
    if (!entry || typeof entry !== 'object' || Array.isArray(entry)) continue;
    const e = entry as Record<string, unknown>;
    const name = typeof e.name === 'string' && e.name.trim() !== '' ? e.name.trim() : 'unknown';
    const size = typeof e.size === 'number' && Number.isFinite(e.size) ? e.size : 0;
    list.push({
      name,
      size,
      modifiedAt: typeof e.modified_at === 'string' ? e.modified_at : '',
      digest: typeof e.digest === 'string' ? e.digest : '',
    });
  }
  return list.sort((a, b) => a.name.toLowerCase().localeCompare(b.name.toLowerCase()));
}

/** The list could not be had: no answer, a time-out, an error status or a body that is not a model list. */
export class ModelListError extends Error {
  override name = 'ModelListError';
}

/** OpenAI's GET /models: `data[].id`, no sizes. */
export function parseOpenAiModels(body: unknown): InstalledModel[] | null {
  const data = body && typeof body === 'object' ? (body as { data?: unknown }).data : undefined;
  if (!Array.isArray(data)) return null;
  const names = data
    .map((entry) => (entry && typeof entry === 'object' ? (entry as { id?: unknown }).id : undefined))
    .filter((id): id is string => typeof id === 'string' && id.trim() !== '');
  return parseTags({ models: names.map((name) => ({ name })) });
}

export interface ModelList {
  models: InstalledModel[];
  /** The server has Ollama's own API (tags, pull, delete, native chat). */
  native: boolean;
}

export interface ModelServer {
  baseUrl: string;
  apiKey: string;
}

function isModelList(body: unknown): boolean {
  return !!body && typeof body === 'object' && Array.isArray((body as { models?: unknown }).models);
}

async function jsonOrNull(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await response.text());
  } catch {
    return null;
  }
}

/**
 * One GET of Ollama's tags; null when the server does not have that API (404, not a model list).
 * The key goes along: a server that checks keys refuses every route without one, even those it lacks.
 */
async function nativeTags(server: ModelServer, signal: AbortSignal, fetchImpl: typeof fetch): Promise<InstalledModel[] | null> {
  const response = await fetchImpl(`${serverRoot(server.baseUrl)}/api/tags`, {
    headers: { Accept: 'application/json', Authorization: `Bearer ${server.apiKey}` },
    signal,
  });
  if (!response.ok && response.status !== 404) throw new ModelListError(`HTTP ${response.status}`);
  const body = response.ok ? await jsonOrNull(response) : null;
  return isModelList(body) ? parseTags(body) : null;
}

/** Whether the server answers Ollama's tags; a server that cannot be reached rejects. */
export async function hasNativeApi(server: ModelServer, signal: AbortSignal, fetchImpl: typeof fetch = fetch): Promise<boolean> {
  try {
    return (await nativeTags(server, signal, fetchImpl)) !== null;
  } catch (e) {
    if (e instanceof ModelListError) return false;
    throw e;
  }
}

/**
 * The models of a server: Ollama's GET {root}/api/tags, and where the server
 * has no such route, the OpenAI-compatible GET {base URL}/models. A server
 * that answers with an empty list resolves to []; one that cannot be asked
 * rejects with ModelListError. An abort by the caller rejects too.
 */
export async function fetchModelList(
  server: ModelServer,
  signal?: AbortSignal,
  fetchImpl: typeof fetch = fetch,
): Promise<ModelList> {
  // One controller for both the time limit and the caller's abort (older
  // WebKit builds have neither AbortSignal.any nor AbortSignal.timeout).
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), FETCH_LIMIT_MS);
  const forward = () => controller.abort();
  signal?.addEventListener('abort', forward);
  if (signal?.aborted) controller.abort();
  try {
    const tags = await nativeTags(server, controller.signal, fetchImpl);
    if (tags !== null) return { models: tags, native: true };
    const response = await fetchImpl(`${server.baseUrl}/models`, {
      headers: { Accept: 'application/json', Authorization: `Bearer ${server.apiKey}` },
      signal: controller.signal,
    });
    if (!response.ok) throw new ModelListError(`HTTP ${response.status}`);
    const models = parseOpenAiModels(await jsonOrNull(response));
    if (models === null) throw new ModelListError('not a model list');
    return { models, native: false };
  } catch (e) {
    throw e instanceof ModelListError ? e : new ModelListError(e instanceof Error ? e.message : String(e));
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', forward);
  }
}

/** The configured server's models, as the picker lists them. */
export async function fetchInstalledModels(signal?: AbortSignal, fetchImpl: typeof fetch = fetch): Promise<InstalledModel[]> {
  await keyKnown();
  return (await fetchModelList({ baseUrl: effectiveBaseUrl(), apiKey: apiKey() }, signal, fetchImpl)).models;
}

/** 1024-based size of a model; empty for 0 or nonsense. */
export function formatModelSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '';
  const KiB = 1024;
  const MiB = KiB * 1024;
  const GiB = MiB * 1024;
  if (bytes >= GiB) return `${(bytes / GiB).toFixed(1)} GB`;
  if (bytes >= MiB) return `${Math.round(bytes / MiB)} MB`;
  if (bytes >= KiB) return `${Math.round(bytes / KiB)} KB`;
  return `${Math.round(bytes)} B`;
}

export function modelCountText(n: number): string {
  return `${n} model${n === 1 ? '' : 's'} installed`;
}

/** Empty fetches in a row after which the picker stops suggesting a pull and suggests starting the server. */
export const UNREACHABLE_AFTER = 3;
