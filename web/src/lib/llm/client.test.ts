import { describe, expect, it, vi } from 'vitest';
import type { RoutingDecision } from '../types';
import { chooseModel, ConnectionError, httpErrorText, LLMError, providerLabel, StreamCutError, streamChat, type ClientConfig } from './client';
import { buildRequestMessages, finishedContent, greeting, modeOf, SYSTEM_PROMPT, type ChatMessage, type RequestMessage } from './messages';

const config: ClientConfig = { baseUrl: 'http://127.0.0.1:11434/v1', apiKey: 'k', chatModel: 'chat:1', visionModel: 'eye:2' };
const msg = (over: Partial<ChatMessage>): ChatMessage => ({ id: 'x', role: 'user', content: '', ts: 1, ...over });
const decision = (preferred: string): RoutingDecision => ({
  preferred_model: preferred, fallback_model: 'chat:1', fired: [], score: 0, threshold: 5, flipped: false, code_parse_signal: false, low_confidence: true,
});

describe('request conversion', () => {
  it('starts with the system prompt word for word and skips the empty streaming answer', () => {
    const out = buildRequestMessages([greeting(), msg({ content: 'hi' }), msg({ role: 'assistant', streaming: true })]);
    expect(out.map((m) => m.role)).toEqual(['system', 'assistant', 'user']);
    expect(SYSTEM_PROMPT.split('\n')).toHaveLength(7);
    expect(SYSTEM_PROMPT).toContain('В конце ответа добавь блок "🔍 Источники:" со списком (макс. 3) в формате:\n🔍 Источники:\n- [точная фраза title](url)');
  });

  it.each<[string, Partial<ChatMessage>, RequestMessage['content']]>([
    ['plain text', { content: 'hi' }, 'hi'],
    ['search block first', { content: 'q', searchContext: '<search_results/>' }, '<search_results/>\n\nq'],
    ['file snippet', { content: 'look', attachmentCaption: '📄 a.txt · 1 Б', attachmentTextSnippet: 'x' }, '[Файл: 📄 a.txt · 1 Б]\n```\nx\n```\n\nlook'],
    ['snippet without caption names the path', { attachmentPath: '/p/a.txt', attachmentTextSnippet: 'x' }, '[Файл: /p/a.txt]\n```\nx\n```'],
    ['caption only', { content: 'c', attachmentCaption: '📎 b.bin' }, '[Файл: 📎 b.bin]\n\nc'],
    [
      'screenshot: label, text and image; no search block',
      { content: 'что тут', imageBase64: 'AAA', imageCaption: '5 КБ', searchContext: 'S' },
      // Labels and text are joined as they are, so an absent file label leaves its blank lines.
      [{ type: 'text', text: '[Скриншот: 5 КБ]\n\n\n\nчто тут' }, { type: 'image_url', image_url: { url: 'data:image/png;base64,AAA', detail: 'auto' } }],
    ],
    [
      'pasted image without words',
      { attachmentImageDataUrl: 'data:image/jpeg;base64,BB', attachmentCaption: 'Изображение из буфера' },
      [{ type: 'text', text: 'Что на изображении?' }, { type: 'image_url', image_url: { url: 'data:image/jpeg;base64,BB', detail: 'auto' } }],
    ],
  ])('%s', (_name, over, content) => {
    expect(buildRequestMessages([msg(over)])[1]).toEqual({ role: 'user', content });
  });
});

describe('model choice', () => {
  const text: RequestMessage = { role: 'user', content: 'hi' };
  const image: RequestMessage = { role: 'user', content: [{ type: 'text', text: 't' }, { type: 'image_url', image_url: { url: 'data:', detail: 'auto' } }] };
  it.each<[string, RequestMessage[], string | null, string, boolean]>([
    ['text goes to the chat model', [text], null, 'chat:1', false],
    ['an image switches to the vision model', [image, text], null, 'eye:2', true],
    ['a picked model wins, still counted as vision', [image], 'picked', 'picked', true],
    ['a blank pick is no pick', [text], '  ', 'chat:1', false],
  ])('%s', (_n, messages, passed, model, vision) => {
    expect(chooseModel(messages, config, passed)).toMatchObject({ model, switchedToVision: vision });
  });
  it('counts no switch when the vision model is the chat model', () => {
    expect(chooseModel([image], { ...config, visionModel: 'chat:1' }).switchedToVision).toBe(false);
  });
});

describe('texts', () => {
  it.each([
    [401, '', false, 'Неверный API-ключ (401). Проверь LLM_API_KEY в .env.'],
    [404, '', false, 'Модель «m:1» не найдена в Ollama. Скачай: ollama pull m:1.'],
    [404, '', true, 'Vision-модель «m:1» не найдена в Ollama. Скачай: ollama pull gemma3:4b (или укажи LLM_VISION_MODEL).'],
    [429, '', false, 'Rate limit (429). Подожди немного и попробуй снова.'],
    [500, 'x'.repeat(300), false, `LLM вернул 500. ${'x'.repeat(200)}`],
    [502, '', false, 'LLM вернул 502.'],
  ])('status %i', (status, body, vision, text) => {
    expect(httpErrorText(status, body, 'm:1', vision)).toBe(text);
  });

  it.each([
    ['https://api.openai.com/v1', 'OpenAI'],
    ['https://openrouter.ai/api/v1', 'OpenRouter'],
    ['https://api.anthropic.com/v1', 'Anthropic'],
    ['http://127.0.0.1:1234/v1', 'LM Studio'],
    ['http://127.0.0.1:11434/v1', 'Ollama'],
    ['http://localhost:8080/v1', 'локальный'],
    ['https://llm.example.org/v1', 'custom'],
  ])('provider of %s is %s', (url, label) => expect(providerLabel(url)).toBe(label));

  it.each([
    ['', 'cancelled', '_⏹ остановлено_'],
    ['part', 'cancelled', 'part\n\n_⏹ остановлено_'],
    ['long', 'length', 'long\n\n_…ответ обрезан (лимит токенов)_'],
    ['', 'stop', '_(пустой ответ от LLM)_'],
    ['done', 'stop', 'done'],
  ] as const)('outcome note for %j %s', (content, outcome, text) => expect(finishedContent(content, outcome)).toBe(text));
  it('an error replaces the text', () => expect(finishedContent('x', 'error', 'boom')).toBe('⚠ boom'));

  it.each([['code', 'CodeEdit'], ['vision', 'Vision'], ['fast', 'QuickAnswer'], ['large', 'Reasoning'], ['gemma2:2b', 'Default']])('mode of %s', (p, m) => expect(modeOf(p)).toBe(m));
});

function sseResponse(events: string[], status = 200): Response {
  const body = new ReadableStream({
    start(c) {
      for (const e of events) c.enqueue(new TextEncoder().encode(e));
      c.close();
    },
  });
  return new Response(body, { status });
}
const ev = (content: string, finish: string | null = null) => `data: {"choices":[{"delta":{"content":${JSON.stringify(content)}},"finish_reason":${JSON.stringify(finish)}}]}\n\n`;

describe('streamed request', () => {
  it('posts the request, hands out fragments and returns the routing decision', async () => {
    const fetchImpl = vi.fn(async () => sseResponse([ev('a'), ev('b'), 'data: [DONE]\n\n']));
    const decide = vi.fn(async () => decision('code'));
    const pieces: string[] = [];
    const result = await streamChat({ messages: [{ role: 'user', content: 'fix' }], config, fetchImpl, decide, onDelta: (p) => pieces.push(p) });
    expect(result).toMatchObject({ text: 'ab', outcome: 'stop', model: 'chat:1', routingMode: 'CodeEdit' });
    expect(pieces).toEqual(['a', 'b']);
    const [url, init] = fetchImpl.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://127.0.0.1:11434/v1/chat/completions');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer k' });
    const body = JSON.parse(init.body as string);
    expect(body).toMatchObject({ model: 'chat:1', temperature: 0.7, max_tokens: 1024, stream: true });
    expect(body.messages[0]).toEqual({ role: 'system', content: SYSTEM_PROMPT });
    expect(decide).toHaveBeenCalledWith({ userText: 'fix', fallback: 'chat:1', hasImage: false, category: null });
  });

  it('waits at most 200 ms for routing and ends at a length finish', async () => {
    const fetchImpl = async () => sseResponse([ev('cut', 'length'), ev('never')]);
    const started = Date.now();
    const result = await streamChat({ messages: [{ role: 'user', content: 'q' }], config, fetchImpl, decide: () => new Promise(() => {}) });
    expect(result.outcome).toBe('length');
    expect(result.text).toBe('cut');
    expect(result.routing).toBeUndefined();
    expect(Date.now() - started).toBeGreaterThanOrEqual(190);
  });

  it.each([
    ['http://127.0.0.1:11434/v1', 'Сеть: Load failed. Локальный сервер Ollama (http://127.0.0.1:11434) не отвечает — запусти его: ollama serve.'],
    ['http://localhost:1234/v1', 'Сеть: Load failed. Локальный сервер (http://localhost:1234) не отвечает.'],
    ['http://[::1]:8080/v1', 'Сеть: Load failed. Локальный сервер (http://[::1]:8080) не отвечает.'],
    ['https://openrouter.ai/api/v1', 'Сеть: Load failed. Проверь интернет.'],
    // Only the host counts: a remote machine is not local for having 127 in its name.
    ['http://127.example.com:11434/v1', 'Сеть: Load failed. Проверь интернет.'],
  ])('a request to %s that cannot connect says where the fault is', async (baseUrl, text) => {
    const fetchImpl = async () => Promise.reject(new TypeError('Load failed'));
    const run = streamChat({ messages: [{ role: 'user', content: 'q' }], config: { ...config, baseUrl }, fetchImpl, decide: async () => null });
    await expect(run).rejects.toEqual(new ConnectionError(text));
    await expect(run).rejects.toBeInstanceOf(ConnectionError);
  });

  it.each<[string, () => Promise<Response>, string]>([
    ['404', async () => new Response('{"error":"not found"}', { status: 404 }), 'Модель «chat:1» не найдена в Ollama. Скачай: ollama pull chat:1.'],
    ['no body', async () => new Response(null, { status: 200 }), 'Пустой ответ от LLM (нет body).'],
  ])('fails with LLMError on %s', async (_n, fetchImpl, text) => {
    const run = streamChat({ messages: [{ role: 'user', content: 'q' }], config, fetchImpl, decide: async () => null });
    await expect(run).rejects.toEqual(new LLMError(text));
  });

  it.each([
    ['[DONE]', [ev('a'), 'data: [DONE]\n\n'], 'stop'],
    ['a finish reason', [ev('a'), ev('', 'stop')], 'stop'],
    ['neither', [ev('a'), ev('b')], 'cut'],
    // The end marker in an event the stream never finished does not count.
    ['an unfinished last event', [ev('a'), 'data: [DONE]'], 'cut'],
  ])('a stream that ends after %s ends as %s', async (_, events, outcome) => {
    const result = await streamChat({ messages: [{ role: 'user', content: 'q' }], config, fetchImpl: async () => sseResponse(events), decide: async () => null });
    expect(result.outcome).toBe(outcome);
  });

  it('a connection lost mid-stream fails with its reason apart, for the answer to keep what came', async () => {
    let reads = 0;
    const body = new ReadableStream({
      pull(c) {
        if (reads++ === 0) c.enqueue(new TextEncoder().encode(ev('часть')));
        else c.error(new TypeError('Load failed'));
      },
    });
    const pieces: string[] = [];
    const run = streamChat({ messages: [{ role: 'user', content: 'q' }], config, fetchImpl: async () => new Response(body), decide: async () => null, onDelta: (p) => pieces.push(p) });
    await expect(run).rejects.toMatchObject({ message: 'Стрим оборвался: Load failed', reason: 'Load failed' });
    await expect(run).rejects.toBeInstanceOf(StreamCutError);
    expect(pieces).toEqual(['часть']);
  });

  it('a stop before the answer is a cancel without routing', async () => {
    const controller = new AbortController();
    controller.abort();
    const fetchImpl = async () => Promise.reject(new DOMException('aborted', 'AbortError'));
    const result = await streamChat({ messages: [{ role: 'user', content: 'q' }], config, fetchImpl, signal: controller.signal, decide: async () => decision('fast') });
    expect(result).toEqual({ text: '', outcome: 'cancelled', model: 'chat:1' });
  });
});
