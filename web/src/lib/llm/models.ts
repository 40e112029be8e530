// The installed models, as the model picker lists them (GET /api/tags).

export const MODEL_SERVER = 'http://localhost:11434';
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

/**
 * The installed models. A server that answers with an empty list resolves to []; one that cannot
 * be asked rejects with ModelListError, so the picker can offer to try again instead of reporting
 * "0 models". An abort by the caller rejects too.
 */
export async function fetchInstalledModels(signal?: AbortSignal, fetchImpl: typeof fetch = fetch): Promise<InstalledModel[]> {
  // One controller for both the time limit and the caller's abort (older
  // WebKit builds have neither AbortSignal.any nor AbortSignal.timeout).
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), FETCH_LIMIT_MS);
  const forward = () => controller.abort();
  signal?.addEventListener('abort', forward);
  if (signal?.aborted) controller.abort();
  try {
    const response = await fetchImpl(`${MODEL_SERVER}/api/tags`, {
      headers: { Accept: 'application/json' },
      signal: controller.signal,
    });
    if (!response.ok) throw new ModelListError(`HTTP ${response.status}`);
    const body: unknown = await response.json();
    if (!body || typeof body !== 'object' || !Array.isArray((body as { models?: unknown }).models)) {
      throw new ModelListError('not a model list');
    }
    return parseTags(body);
  } catch (e) {
    throw e instanceof ModelListError ? e : new ModelListError(e instanceof Error ? e.message : String(e));
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', forward);
  }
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
