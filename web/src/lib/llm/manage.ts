// Installing and removing models on the local server: POST /api/pull with its
// streamed progress lines, DELETE /api/delete.

import { effectiveBaseUrl, serverRoot } from './endpoint';

/** What a pull has done so far, summed over every layer the server has named. */
export interface PullProgress {
  /** The server's own status line: "pulling manifest", "pulling 3f8a…", "verifying sha256 digest", "success". */
  status: string;
  completed: number;
  total: number;
}

export const PULL_START: PullProgress = { status: '', completed: 0, total: 0 };

/** The server refused or failed the request; the message is the server's own where it gave one. */
export class ModelAdminError extends Error {
  override name = 'ModelAdminError';
}

/** 0..1 once the size of the download is known, else null (the bar then shows no amount). */
export function pullFraction(p: PullProgress): number | null {
  return p.total > 0 ? Math.min(1, p.completed / p.total) : null;
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0;
}

/**
 * Folds one progress line into the running sums. Layers are told apart by
 * digest, and a line without a "completed" means none of that layer yet (the
 * server leaves zero counts out). A line with an error throws it.
 */
export function createPullTracker(): (line: unknown) => PullProgress {
  const layers = new Map<string, { completed: number; total: number }>();
  let status = '';
  return (line) => {
    const l = (line && typeof line === 'object' ? line : {}) as Record<string, unknown>;
    if (typeof l.error === 'string') throw new ModelAdminError(l.error);
    if (typeof l.status === 'string') status = l.status;
    if (typeof l.digest === 'string' && l.digest !== '') {
      layers.set(l.digest, { completed: count(l.completed), total: count(l.total) });
    }
    let completed = 0;
    let total = 0;
    for (const layer of layers.values()) {
      completed += layer.completed;
      total += layer.total;
    }
    return { status, completed, total };
  };
}

async function failure(response: Response): Promise<ModelAdminError> {
  let message = `HTTP ${response.status}`;
  try {
    const body: unknown = JSON.parse(await response.text());
    const error = body && typeof body === 'object' ? (body as { error?: unknown }).error : undefined;
    if (typeof error === 'string' && error !== '') message = error;
  } catch {
    // Not JSON: the status says enough.
  }
  return new ModelAdminError(message);
}

function unreachable(e: unknown): unknown {
  // An abort stays an abort, so the caller can tell a cancel from a failure.
  if (e instanceof DOMException && e.name === 'AbortError') return e;
  if (e instanceof ModelAdminError) return e;
  return new ModelAdminError(e instanceof Error ? e.message : String(e));
}

/**
 * Pulls a model, reporting progress after every line. Resolves when the server
 * says "success"; rejects with ModelAdminError for the server's error (also one
 * sent in the middle of the stream) or a stream that ends early, and with the
 * AbortError when the caller aborts.
 */
export async function pullModel(
  name: string,
  options: { signal?: AbortSignal; onprogress?: (p: PullProgress) => void; fetchImpl?: typeof fetch } = {},
): Promise<void> {
  const { signal, onprogress, fetchImpl = fetch } = options;
  const track = createPullTracker();
  let last = PULL_START;
  try {
    const response = await fetchImpl(`${serverRoot(effectiveBaseUrl())}/api/pull`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'application/x-ndjson' },
      body: JSON.stringify({ model: name, stream: true }),
      signal,
    });
    if (!response.ok) throw await failure(response);
    if (!response.body) throw new ModelAdminError('empty response');
    const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    let pending = '';
    const take = (text: string) => {
      if (text.trim() === '') return;
      last = track(JSON.parse(text));
      onprogress?.(last);
    };
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      pending += value;
      let newline: number;
      while ((newline = pending.indexOf('\n')) >= 0) {
        take(pending.slice(0, newline));
        pending = pending.slice(newline + 1);
      }
    }
    take(pending);
  } catch (e) {
    throw unreachable(e);
  }
  if (last.status !== 'success') throw new ModelAdminError('the download stopped before it was complete');
}

/** Removes an installed model; rejects with the server's message ("model 'x' not found"). */
export async function deleteModel(name: string, fetchImpl: typeof fetch = fetch): Promise<void> {
  let response: Response;
  try {
    response = await fetchImpl(`${serverRoot(effectiveBaseUrl())}/api/delete`, {
      method: 'DELETE',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ model: name }),
    });
  } catch (e) {
    throw unreachable(e);
  }
  if (!response.ok) throw await failure(response);
}
