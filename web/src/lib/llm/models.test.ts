import { describe, expect, it, vi } from 'vitest';
import { fetchModelList, ModelListError } from './models';

const SERVER = { baseUrl: 'http://h:8080/v1', apiKey: 'sk-1' };

/** Answers by path; anything not listed is a 404 as llama.cpp's server gives it. */
function serving(routes: Record<string, () => Response>) {
  return vi.fn(async (url: string) => (routes[new URL(url).pathname] ?? (() => new Response('{"error":{"code":404}}', { status: 404 })))());
}

describe('the model list of any server', () => {
  it.each<[string, Record<string, () => Response>, { names: string[]; native: boolean }]>([
    ['Ollama: the tags, with sizes', { '/api/tags': () => Response.json({ models: [{ name: 'b:1', size: 5 }, { name: 'a:2' }] }) }, { names: ['a:2', 'b:1'], native: true }],
    ['llama.cpp: tags are 404, OpenAI ids', { '/v1/models': () => Response.json({ data: [{ id: 'tarvik-tiny' }], models: [{ name: 'x' }] }) }, { names: ['tarvik-tiny'], native: false }],
    ['a server whose tags route is a web page', { '/api/tags': () => new Response('<html>'), '/v1/models': () => Response.json({ data: [{ id: 'm' }, { id: '' }, {}] }) }, { names: ['m'], native: false }],
  ])('%s', async (_, routes, expected) => {
    const list = await fetchModelList(SERVER, undefined, serving(routes) as unknown as typeof fetch);
    expect({ names: list.models.map((m) => m.name), native: list.native }).toEqual(expected);
    if (!list.native) expect(list.models.every((m) => m.size === 0)).toBe(true);
  });

  it('sends the key to the OpenAI list and reports a refusal', async () => {
    const fetchImpl = serving({ '/v1/models': () => new Response('{"error":"Invalid API Key"}', { status: 401 }) });
    await expect(fetchModelList(SERVER, undefined, fetchImpl as unknown as typeof fetch)).rejects.toEqual(new ModelListError('HTTP 401'));
    const init = fetchImpl.mock.calls[1]![1 as never] as RequestInit;
    expect(new Headers(init.headers).get('Authorization')).toBe('Bearer sk-1');
  });

  it('does not look further when the tags route fails otherwise', async () => {
    const fetchImpl = serving({ '/api/tags': () => new Response('', { status: 403 }) });
    await expect(fetchModelList(SERVER, undefined, fetchImpl as unknown as typeof fetch)).rejects.toEqual(new ModelListError('HTTP 403'));
    expect(fetchImpl).toHaveBeenCalledOnce();
  });
});
