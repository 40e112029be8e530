import { afterEach, describe, expect, it, vi } from 'vitest';
import { askVision, base64OfDataUrl, VisionError } from './vision';

describe('the base64 of a pasted image', () => {
  it.each([
    ['data:image/png;base64,iVBORw0', 'iVBORw0'],
    ['data:image/gif;charset=x;base64,R0lG', 'R0lG'],
    ['data:image/png;base64iVBOR', 'iVBOR'],
    ['data:image/png;iVBOR', 'iVBOR'],
    ['iVBORw0KGgo', 'iVBORw0KGgo'],
  ])('%s', (url, base64) => expect(base64OfDataUrl(url)).toBe(base64));
});

const question = (fetchImpl: typeof fetch, extra = {}) =>
  askVision({
    baseUrl: 'http://r/v1',
    apiKey: 'sk-1',
    model: 'gemma3:4b',
    prompt: 'Что тут?',
    dataUrl: 'data:image/png;base64,QUJD',
    fetchImpl,
    ...extra,
  });

/** A server with Ollama's tags (or, with native false, a 404 there) whose chat answers as given. */
const server = (status: number, body: string, native = true) =>
  vi.fn(async (url: string) => {
    if (url.endsWith('/api/tags')) {
      return native ? new Response('{"models":[]}') : new Response('{"error":{"code":404}}', { status: 404 });
    }
    return new Response(body, { status });
  });
const answering = (status: number, body: string) => server(status, body);

afterEach(() => vi.useRealTimers());

describe('the pasted-image question', () => {
  it('sends one user message with the image and reads the message content', async () => {
    const fetchImpl = answering(200, JSON.stringify({ message: { role: 'assistant', content: 'Кот.' } }));
    expect(await question(fetchImpl as unknown as typeof fetch)).toBe('Кот.');
    const [url, init] = fetchImpl.mock.calls[1] as unknown as [string, RequestInit];
    expect(url).toBe('http://r/api/chat');
    expect(init.headers).toEqual({ 'content-type': 'application/json' });
    expect(JSON.parse(init.body as string)).toEqual({
      model: 'gemma3:4b',
      stream: false,
      messages: [{ role: 'user', content: 'Что тут?', images: ['QUJD'] }],
    });
  });

  it('asks a server without the native API through chat/completions with an image_url part', async () => {
    const fetchImpl = server(200, JSON.stringify({ choices: [{ message: { role: 'assistant', content: 'Кот.' } }] }), false);
    expect(await question(fetchImpl as unknown as typeof fetch)).toBe('Кот.');
    const [url, init] = fetchImpl.mock.calls[1] as unknown as [string, RequestInit];
    expect(url).toBe('http://r/v1/chat/completions');
    expect(init.headers).toEqual({ 'content-type': 'application/json', Authorization: 'Bearer sk-1' });
    expect(JSON.parse(init.body as string)).toEqual({
      model: 'gemma3:4b',
      stream: false,
      messages: [
        {
          role: 'user',
          content: [
            { type: 'text', text: 'Что тут?' },
            { type: 'image_url', image_url: { url: 'data:image/png;base64,QUJD' } },
          ],
        },
      ],
    });
    for (const body of ['{"choices":[]}', '{"choices":[{"message":{"content":""}}]}']) {
      const error = await question(server(200, body, false) as unknown as typeof fetch).catch((e: unknown) => e);
      expect((error as VisionError).code).toBe('empty');
    }
  });

  it.each([
    ['http with body', answering(404, `${'а'.repeat(150)}${'b'.repeat(100)}`), 'http', `Vision HTTP 404 from Ollama: ${'а'.repeat(150)}${'b'.repeat(50)}`],
    ['http without body', answering(500, ''), 'http', 'Vision HTTP 500 from Ollama'],
    ['network', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))), 'network', 'Vision network error: Failed to fetch'],
    ['network after the tags', vi.fn(async (url: string) => (url.endsWith('/api/tags') ? new Response('{"models":[]}') : Promise.reject(new TypeError('Failed to fetch')))), 'network', 'Vision network error: Failed to fetch'],
    ['malformed json', answering(200, '{"message":'), 'json', /^Vision: malformed JSON from Ollama: .+/],
    ['empty content', answering(200, '{"message":{"content":""}}'), 'empty', 'Vision: empty response from Ollama'],
    ['no message', answering(200, '{"done":true}'), 'empty', 'Vision: empty response from Ollama'],
    ['null answer', answering(200, 'null'), 'empty', 'Vision: empty response from Ollama'],
  ])('%s', async (_, fetchImpl, code, text) => {
    const error = await question(fetchImpl as unknown as typeof fetch).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(VisionError);
    expect((error as VisionError).code).toBe(code);
    if (typeof text === 'string') expect((error as VisionError).message).toBe(text);
    else expect((error as VisionError).message).toMatch(text);
  });

  it('gives up after 60 seconds and says so', async () => {
    vi.useFakeTimers();
    const hanging = vi.fn(
      (_url: string, init: RequestInit) =>
        new Promise<Response>((_, reject) => init.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))),
    );
    const pending = question(hanging as unknown as typeof fetch).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(59_999);
    expect(hanging).toHaveBeenCalledOnce();
    await vi.advanceTimersByTimeAsync(1);
    const error = (await pending) as VisionError;
    expect([error.code, error.message]).toEqual(['timeout', 'Vision timeout after 60s — Ollama не отвечает.']);
  });
});
