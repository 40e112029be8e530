import { describe, expect, it } from 'vitest';
import { isLocalOllama, normaliseBaseUrl, serverRoot } from './endpoint';

describe('the model server address', () => {
  it.each([
    ['http://127.0.0.1:8080/v1/', 'http://127.0.0.1:8080/v1'],
    ['  https://API.openai.com/v1  ', 'https://api.openai.com/v1'],
    ['http://gpu-box:8000//', 'http://gpu-box:8000'],
    ['https://openrouter.ai:443/api/v1', 'https://openrouter.ai/api/v1'],
    ['ftp://host/v1', null],
    ['http://user:pw@host/v1', null],
    ['http://host/v1?key=x', null],
    ['127.0.0.1:8080/v1', null],
    ['', null],
  ])('%j is %j', (typed, url) => expect(normaliseBaseUrl(typed)).toBe(url));

  it('tells the local Ollama apart by its origin', () => {
    expect(['http://127.0.0.1:11434/v1', 'http://localhost:11434/v1'].map(isLocalOllama)).toEqual([true, true]);
    expect(['http://127.0.0.1:1234/v1', 'http://ollama.lan:11434/v1', 'https://127.0.0.1:11434/v1'].map(isLocalOllama)).toEqual([false, false, false]);
  });

  it('finds the native API at the root beside /v1', () => {
    expect(serverRoot('http://127.0.0.1:11434/v1')).toBe('http://127.0.0.1:11434');
    expect(serverRoot('http://host:8080/api/v1/')).toBe('http://host:8080/api');
    expect(serverRoot('http://host:11434')).toBe('http://host:11434');
  });
});
