import { afterEach, describe, expect, it, vi } from 'vitest';
import { askVision, base64OfDataUrl, serverRoot, VisionError } from './vision';

describe('the base64 of a pasted image', () => {
  it.each([
    ['data:image/png;base64,iVBORw0', 'iVBORw0'],
    ['data:image/gif;charset=x;base64,R0lG', 'R0lG'],
    ['data:image/png;base64iVBOR', 'iVBOR'],
    ['data:image/png;iVBOR', 'iVBOR'],
    ['iVBORw0KGgo', 'iVBORw0KGgo'],
  ])('%s', (url, base64) => expect(base64OfDataUrl(url)).toBe(base64));
});

it('asks the server root, not the OpenAI-compatible path', () => {
  expect(serverRoot('http://127.0.0.1:11434/v1')).toBe('http://127.0.0.1:11434');
  expect(serverRoot('http://host:8080/api/v1/')).toBe('http://host:8080/api');
  expect(serverRoot('http://host:11434')).toBe('http://host:11434');
});

const question = (fetchImpl: typeof fetch, extra = {}) =>
  askVision({ root: 'http://r', model: 'gemma3:4b', prompt: 'Что тут?', base64: 'QUJD', fetchImpl, ...extra });

const answering = (status: number, body: string) => vi.fn(async () => new Response(body, { status }));

afterEach(() => vi.useRealTimers());

describe('the pasted-image question', () => {
  it('sends one user message with the image and reads the message content', async () => {
    const fetchImpl = answering(200, JSON.stringify({ message: { role: 'assistant', content: 'Кот.' } }));
    expect(await question(fetchImpl)).toBe('Кот.');
    const [url, init] = fetchImpl.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('http://r/api/chat');
    expect(init.headers).toEqual({ 'content-type': 'application/json' });
    expect(JSON.parse(init.body as string)).toEqual({
      model: 'gemma3:4b',
      stream: false,
      messages: [{ role: 'user', content: 'Что тут?', images: ['QUJD'] }],
    });
  });

  it.each([
    ['http with body', answering(404, `${'а'.repeat(150)}${'b'.repeat(100)}`), 'http', `Vision HTTP 404 from Ollama: ${'а'.repeat(150)}${'b'.repeat(50)}`],
    ['http without body', answering(500, ''), 'http', 'Vision HTTP 500 from Ollama'],
    ['network', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))), 'network', 'Vision network error: Failed to fetch'],
    ['malformed json', answering(200, '{"message":'), 'json', /^Vision: malformed JSON from Ollama: .+/],
    ['empty content', answering(200, '{"message":{"content":""}}'), 'empty', 'Vision: empty response from Ollama'],
    ['no message', answering(200, '{"done":true}'), 'empty', 'Vision: empty response from Ollama'],
    ['null answer', answering(200, 'null'), 'empty', 'Vision: empty response from Ollama'],
  ])('%s', async (_, fetchImpl, code, text) => {
    const error = await question(fetchImpl as typeof fetch).catch((e: unknown) => e);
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
