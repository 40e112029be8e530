// The model client: one streamed chat request to the OpenAI-compatible
// endpoint, with the routing engine asked for its opinion alongside.

import { engineDecide } from '../commands';
import type { RoutingDecision } from '../types';
import { effectiveChatModel, effectiveVisionModel } from './config';
import { apiKey, effectiveBaseUrl, keyKnown } from './endpoint';
import { modeOf, SYSTEM_PROMPT, type RequestMessage, type RoutingMode } from './messages';
import { readDeltas, SseReader } from './sse';

const ROUTING_WAIT_MS = 200;

export class LLMError extends Error {
  override name = 'LLMError';
}

/** The request never reached a server: nothing listens at the address, or the network is down. */
export class ConnectionError extends LLMError {}

/** The answer stopped arriving part-way; what came before stays the answer's. */
export class StreamCutError extends LLMError {
  readonly reason: string;
  constructor(reason: string) {
    super(`Стрим оборвался: ${reason}`);
    this.reason = reason;
  }
}

function isLoopback(baseUrl: string): boolean {
  try {
    const host = new URL(baseUrl).hostname;
    return host === 'localhost' || host === '[::1]' || /^127\.\d+\.\d+\.\d+$/.test(host);
  } catch {
    return false;
  }
}

/** Sending failed. The internet is only worth naming when the server is not on this machine. */
export function connectionFailureText(reason: string, baseUrl: string): string {
  if (!isLoopback(baseUrl)) return `Сеть: ${reason}. Проверь интернет.`;
  const origin = new URL(baseUrl).origin;
  return providerLabel(baseUrl) === 'Ollama'
    ? `Сеть: ${reason}. Локальный сервер Ollama (${origin}) не отвечает — запусти его: ollama serve.`
    : `Сеть: ${reason}. Локальный сервер (${origin}) не отвечает.`;
}

export interface ClientConfig {
  baseUrl: string;
  apiKey: string;
  chatModel: string;
  visionModel: string;
}

/** Read afresh for every request, so a changed override applies at once. */
export function readConfig(): ClientConfig {
  return {
    baseUrl: effectiveBaseUrl(),
    apiKey: apiKey(),
    chatModel: effectiveChatModel(),
    visionModel: effectiveVisionModel(),
  };
}

const HOSTED: [string, string][] = [
  ['api.openai.com', 'OpenAI'],
  ['openrouter.ai', 'OpenRouter'],
  ['api.anthropic.com', 'Anthropic'],
];

export function providerLabel(baseUrl: string): string {
  const url = baseUrl.toLowerCase();
  for (const [domain, name] of HOSTED) if (url.includes(domain)) return name;
  if (url.includes(':1234') || url.includes('lmstudio')) return 'LM Studio';
  if (url.includes(':11434') || url.includes('ollama')) return 'Ollama';
  if (url.includes('localhost') || url.includes('127.0.0.1')) return 'локальный';
  return 'custom';
}

function hasImage(m: RequestMessage): boolean {
  return Array.isArray(m.content);
}

function textOf(m: RequestMessage): string {
  return Array.isArray(m.content) ? m.content[0].text : m.content;
}

export interface ModelChoice {
  model: string;
  switchedToVision: boolean;
  hasImage: boolean;
}

export function chooseModel(messages: readonly RequestMessage[], config: ClientConfig, passed?: string | null): ModelChoice {
  const image = messages.some((m) => m.role === 'user' && hasImage(m));
  if (passed != null && passed.trim() !== '') return { model: passed, switchedToVision: image, hasImage: image };
  if (image) {
    return { model: config.visionModel, switchedToVision: config.visionModel !== config.chatModel, hasImage: true };
  }
  return { model: config.chatModel, switchedToVision: false, hasImage: false };
}

export function httpErrorText(status: number, body: string, model: string, switchedToVision: boolean): string {
  switch (status) {
    case 401:
      return 'Неверный API-ключ (401). Проверь LLM_API_KEY в .env.';
    case 404:
      return switchedToVision
        ? `Vision-модель «${model}» не найдена в Ollama. Скачай: ollama pull gemma3:4b (или укажи LLM_VISION_MODEL).`
        : `Модель «${model}» не найдена в Ollama. Скачай: ollama pull ${model}.`;
    case 429:
      return 'Rate limit (429). Подожди немного и попробуй снова.';
    default:
      return `LLM вернул ${status}. ${Array.from(body).slice(0, 200).join('')}`.trim();
  }
}

export interface StreamResult {
  text: string;
  /** cut: the server closed the stream before saying the answer was complete. */
  outcome: 'stop' | 'length' | 'cancelled' | 'cut';
  model: string;
  routing?: RoutingDecision;
  routingMode?: RoutingMode;
}

export interface StreamOptions {
  messages: RequestMessage[];
  /** The model picked in the chat screen, if any. */
  model?: string | null;
  signal?: AbortSignal;
  onDelta?: (text: string) => void;
  /** Replaceable for tests; the routing engine's command by default. */
  decide?: typeof engineDecide;
  fetchImpl?: typeof fetch;
  config?: ClientConfig;
}

function reason(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export async function streamChat(options: StreamOptions): Promise<StreamResult> {
  if (!options.config) await keyKnown();
  const config = options.config ?? readConfig();
  const messages = options.messages.some((m) => m.role === 'system')
    ? options.messages
    : [{ role: 'system' as const, content: SYSTEM_PROMPT }, ...options.messages];
  const choice = chooseModel(messages, config, options.model);
  const lastUser = [...messages].reverse().find((m) => m.role === 'user');

  // The routing engine's opinion is wanted but never waited for long.
  let decision: RoutingDecision | null = null;
  const decide = options.decide ?? engineDecide;
  const routing = Promise.resolve()
    .then(() =>
      decide({ userText: lastUser ? textOf(lastUser) : '', fallback: choice.model, hasImage: choice.hasImage, category: null }),
    )
    .then(
      (d) => {
        decision = d ?? null;
      },
      () => {
        // A failed routing request only means no decision.
      },
    );
  const withRouting = async (text: string, outcome: StreamResult['outcome']): Promise<StreamResult> => {
    await Promise.race([routing, new Promise((r) => setTimeout(r, ROUTING_WAIT_MS))]);
    const result: StreamResult = { text, outcome, model: choice.model };
    const d = decision as RoutingDecision | null;
    if (d) {
      result.routing = d;
      result.routingMode = modeOf(d.preferred_model);
    }
    return result;
  };

  const doFetch = options.fetchImpl ?? fetch;
  let response: Response;
  try {
    response = await doFetch(`${config.baseUrl}/chat/completions`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${config.apiKey}` },
      body: JSON.stringify({ model: choice.model, messages, temperature: 0.7, max_tokens: 1024, stream: true }),
      signal: options.signal ?? null,
    });
  } catch (error) {
    if (options.signal?.aborted) return { text: '', outcome: 'cancelled', model: choice.model };
    throw new ConnectionError(connectionFailureText(reason(error), config.baseUrl));
  }
  if (!response.ok) {
    const body = await response.text().catch(() => '');
    throw new LLMError(httpErrorText(response.status, body, choice.model, choice.switchedToVision));
  }
  if (!response.body) throw new LLMError('Пустой ответ от LLM (нет body).');

  const reader = response.body.getReader();
  const sse = new SseReader();
  let text = '';
  let finished = false;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      for (const payload of sse.push(value)) {
        const step = readDeltas(payload);
        finished ||= step.finished;
        for (const piece of step.texts) {
          text += piece;
          options.onDelta?.(piece);
        }
        if (step.length) {
          reader.cancel().catch(() => undefined);
          return withRouting(text, 'length');
        }
      }
    }
  } catch (error) {
    if (options.signal?.aborted) return withRouting(text, 'cancelled');
    throw new StreamCutError(reason(error));
  }
  // Neither [DONE] nor a finish reason: the server (or something between) closed the connection early.
  return withRouting(text, sse.done || finished ? 'stop' : 'cut');
}
