// The one-off question about a pasted image. It goes to the server's native
// /api/chat in one piece: no stream, no system prompt, no history, no routing.

export const VISION_TIMEOUT_MS = 60_000;
export const PASTED_PROMPT = "What's in this image?";

export type VisionErrorCode = 'timeout' | 'network' | 'http' | 'json' | 'empty' | 'other';

export class VisionError extends Error {
  override name = 'VisionError';
  constructor(
    readonly code: VisionErrorCode,
    message: string,
  ) {
    super(message);
  }
}

/** The native API lives at the server's root, beside the OpenAI-compatible /v1. */
export function serverRoot(baseUrl: string): string {
  return baseUrl.replace(/\/+$/, '').replace(/\/v1$/, '');
}

/** The bare base64 of a data URL (the native API takes no prefix). */
export function base64OfDataUrl(url: string): string {
  const marker = url.indexOf('base64,');
  if (marker >= 0) return url.slice(marker + 'base64,'.length);
  if (url.startsWith('data:')) {
    const semicolon = url.indexOf(';');
    if (semicolon >= 0) return url.slice(semicolon + 1).replace(/^base64,?/, '');
  }
  return url;
}

function reason(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export interface VisionQuestion {
  root: string;
  model: string;
  prompt: string;
  base64: string;
  signal?: AbortSignal;
  fetchImpl?: typeof fetch;
  timeoutMs?: number;
}

export async function askVision(q: VisionQuestion): Promise<string> {
  const timeoutMs = q.timeoutMs ?? VISION_TIMEOUT_MS;
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, timeoutMs);
  const outer = () => controller.abort();
  q.signal?.addEventListener('abort', outer);
  const timeout = () =>
    new VisionError('timeout', `Vision timeout after ${Math.round(timeoutMs / 1000)}s — Ollama не отвечает.`);
  try {
    let response: Response;
    try {
      response = await (q.fetchImpl ?? fetch)(`${q.root}/api/chat`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({
          model: q.model,
          stream: false,
          messages: [{ role: 'user', content: q.prompt, images: [q.base64] }],
        }),
        signal: controller.signal,
      });
    } catch (error) {
      if (timedOut) throw timeout();
      throw new VisionError('network', `Vision network error: ${reason(error)}`);
    }
    let body: string;
    try {
      body = await response.text();
    } catch (error) {
      if (timedOut) throw timeout();
      throw new VisionError('other', `Vision: ${reason(error)}`);
    }
    if (!response.ok) {
      const head = Array.from(body).slice(0, 200).join('');
      throw new VisionError('http', `Vision HTTP ${response.status} from Ollama${head ? `: ${head}` : ''}`);
    }
    let answer: unknown;
    try {
      answer = JSON.parse(body);
    } catch (error) {
      throw new VisionError('json', `Vision: malformed JSON from Ollama: ${reason(error)}`);
    }
    const message = (answer as { message?: { content?: unknown } } | null)?.message;
    const content = message && typeof message === 'object' ? message.content : undefined;
    if (typeof content !== 'string' || content === '') throw new VisionError('empty', 'Vision: empty response from Ollama');
    return content;
  } catch (error) {
    if (error instanceof VisionError) throw error;
    throw new VisionError('other', `Vision: ${reason(error)}`);
  } finally {
    clearTimeout(timer);
    q.signal?.removeEventListener('abort', outer);
  }
}
