// Keeps the model-server status true to the server after start-up. The
// backend's supervisor reports once; a server that stops later, or is started
// by hand after a failure, is found by asking it directly: when a chat request
// could not connect, when the panel is shown again, and every 60 s while the
// panel is visible.

import { apiKey, effectiveBaseUrl, isLocalOllama, keyKnown, originOf, serverRoot } from './llm/endpoint';
import { fetchModelList } from './llm/models';
import type { ModelServerStatus, ProbeResult } from './status';

export const RECHECK_EVERY_MS = 60_000;
/** Short: a local server answers at once or not at all. */
export const PROBE_LIMIT_MS = 3_000;

export function unreachableText(server: string, reason: string): string {
  return `Локальный сервер Ollama (${server}) не отвечает: ${reason}`;
}

export function configuredUnreachableText(origin: string, reason: string): string {
  return `Сервер моделей (${origin}) не отвечает: ${reason}`;
}

/**
 * The status of the configured server: the local Ollama as the supervisor
 * sees it, any other server by asking it for its models. Never rejects.
 */
export async function probeConfiguredServer(fetchImpl: typeof fetch = fetch, baseUrl: string = effectiveBaseUrl()): Promise<ProbeResult> {
  if (isLocalOllama(baseUrl)) return probeModelServer(fetchImpl, serverRoot(baseUrl));
  await keyKnown();
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_LIMIT_MS);
  try {
    await fetchModelList({ baseUrl, apiKey: apiKey() }, controller.signal, fetchImpl);
    return { ok: true };
  } catch (e) {
    const reason = controller.signal.aborted ? `нет ответа за ${PROBE_LIMIT_MS / 1000} с` : e instanceof Error ? e.message : String(e);
    return { ok: false, msg: configuredUnreachableText(originOf(baseUrl), reason) };
  } finally {
    clearTimeout(timer);
  }
}

/** One GET of /api/tags; never rejects. */
export async function probeModelServer(fetchImpl: typeof fetch, server: string): Promise<ProbeResult> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_LIMIT_MS);
  try {
    const response = await fetchImpl(`${server}/api/tags`, { headers: { Accept: 'application/json' }, signal: controller.signal });
    // A server that refuses this page (403 for a foreign origin) is as unusable as none.
    if (response.ok) return { ok: true };
    return { ok: false, msg: unreachableText(server, `HTTP ${response.status}`) };
  } catch (e) {
    const reason = controller.signal.aborted ? `нет ответа за ${PROBE_LIMIT_MS / 1000} с` : e instanceof Error ? e.message : String(e);
    return { ok: false, msg: unreachableText(server, reason) };
  } finally {
    clearTimeout(timer);
  }
}

export interface WatchedStatus {
  readonly status: ModelServerStatus;
  recheck(): Promise<void>;
}

/**
 * Starts the re-checks that do not come from the chat; returns the function that stops them.
 * Showing the window re-checks only once the supervisor has spoken: before that it may still be
 * starting the server, and a probe would report a failure that is about to go away.
 */
export function watchModelServer(target: WatchedStatus, doc: Document = document): () => void {
  const shown = () => {
    if (doc.visibilityState === 'visible' && target.status.kind !== 'pending') void target.recheck();
  };
  // A hidden panel shows nothing, so it is asked nothing; it is checked again when shown.
  const timer = setInterval(() => {
    if (doc.visibilityState === 'visible') void target.recheck();
  }, RECHECK_EVERY_MS);
  doc.addEventListener('visibilitychange', shown);
  return () => {
    clearInterval(timer);
    doc.removeEventListener('visibilitychange', shown);
  };
}
