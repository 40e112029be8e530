// The one-off question about a pasted image, asked in one piece: no stream,
// no system prompt, no history, no routing. It goes to the server's native
// /api/chat where the server has Ollama's API, else to the OpenAI-compatible
// /chat/completions with the picture as an image_url part.

import { serverRoot } from './endpoint';
import { hasNativeApi } from './models';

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
  /** The OpenAI-compatible base URL; the native API is at its root. */
  baseUrl: string;
  apiKey: string;
  model: string;
  prompt: string;
  /** The picture as a data URL. */
  dataUrl: string;
  signal?: AbortSignal;
  fetchImpl?: typeof fetch;
  timeoutMs?: number;
}

function nativeBody(q: VisionQuestion) {
  return { model: q.model, stream: false, messages: [{ role: 'user', content: q.prompt, images: [base64OfDataUrl(q.dataUrl)] }] };
}

function compatibleBody(q: VisionQuestion) {
  return {
    model: q.model,
    stream: false,
    messages: [
      {
        role: 'user',
        content: [
          { type: 'text', text: q.prompt },
          { type: 'image_url', image_url: { url: q.dataUrl.startsWith('data:') ? q.dataUrl : `data:image/png;base64,${q.dataUrl}` } },
        ],
      },
    ],
  };
}

function field(value: unknown, key: string): unknown {
  return value && typeof value === 'object' ? (value as Record<string, unknown>)[key] : undefined;
}

function nativeContent(answer: unknown): unknown {
  return field(field(answer, 'message'), 'content');
}

function compatibleContent(answer: unknown): unknown {
  const choices = field(answer, 'choices');
  return Array.isArray(choices) ? field(field(choices[0], 'message'), 'content') : undefined;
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
    let native: boolean;
    try {
      native = await hasNativeApi({ baseUrl: q.baseUrl, apiKey: q.apiKey }, controller.signal, q.fetchImpl ?? fetch);
      response = await (q.fetchImpl ?? fetch)(native ? `${serverRoot(q.baseUrl)}/api/chat` : `${q.baseUrl}/chat/completions`, {
        method: 'POST',
        headers: native
          ? { 'content-type': 'application/json' }
          : { 'content-type': 'application/json', Authorization: `Bearer ${q.apiKey}` },
        body: JSON.stringify(native ? nativeBody(q) : compatibleBody(q)),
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
    const content = native ? nativeContent(answer) : compatibleContent(answer);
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
