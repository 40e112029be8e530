import { afterEach, describe, expect, it, vi } from 'vitest';
import { Shell } from './shell.svelte';
import { PROBE_LIMIT_MS, probeConfiguredServer, probeModelServer, RECHECK_EVERY_MS, watchModelServer } from './server-watch';
import type { ProbeResult } from './status';
import type { ThemeController } from './theme';

afterEach(() => vi.useRealTimers());

describe('probing the model server', () => {
  it.each<[string, typeof fetch, ProbeResult]>([
    ['a list', async () => new Response('{"models":[]}'), { ok: true }],
    ['a refusal', async () => new Response('', { status: 403 }), { ok: false, msg: 'Локальный сервер Ollama (http://s) не отвечает: HTTP 403' }],
    ['no connection', async () => Promise.reject(new TypeError('Could not connect to server')), { ok: false, msg: 'Локальный сервер Ollama (http://s) не отвечает: Could not connect to server' }],
  ])('%s', async (_, fetchImpl, expected) => {
    expect(await probeModelServer(fetchImpl, 'http://s')).toEqual(expected);
  });

  it('gives up after the short limit', async () => {
    vi.useFakeTimers();
    const hanging: typeof fetch = (_url, init) =>
      new Promise((_, reject) => init!.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))));
    const probe = probeModelServer(hanging, 'http://s');
    await vi.advanceTimersByTimeAsync(PROBE_LIMIT_MS);
    expect(await probe).toEqual({ ok: false, msg: 'Локальный сервер Ollama (http://s) не отвечает: нет ответа за 3 с' });
  });
});

describe('probing a configured server that is not the local Ollama', () => {
  it.each<[string, typeof fetch, ProbeResult]>([
    ['its OpenAI model list', async (url) => (String(url).endsWith('/v1/models') ? Response.json({ data: [{ id: 'm' }] }) : new Response('', { status: 404 })), { ok: true }],
    ['a refused key', async () => new Response('', { status: 401 }), { ok: false, msg: 'Сервер моделей (http://10.0.0.5:8080) не отвечает: HTTP 401' }],
  ])('%s', async (_, fetchImpl, expected) => {
    expect(await probeConfiguredServer(fetchImpl, 'http://10.0.0.5:8080/v1')).toEqual(expected);
  });

  it('asks the local Ollama only for its tags', async () => {
    const fetchImpl = vi.fn(async () => new Response('{"models":[]}'));
    expect(await probeConfiguredServer(fetchImpl as unknown as typeof fetch, 'http://localhost:11434/v1')).toEqual({ ok: true });
    expect(fetchImpl.mock.calls.map((c) => (c as unknown[])[0])).toEqual(['http://localhost:11434/api/tags']);
  });
});

describe('re-checking the model server', () => {
  function shellWith(answers: ProbeResult[]) {
    const probe = vi.fn(async () => answers.shift() ?? { ok: true as const });
    const shell = new Shell({} as ThemeController, { tourVisible: false, probe });
    return { shell, probe };
  }

  function setVisibility(state: DocumentVisibilityState) {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
    document.dispatchEvent(new Event('visibilitychange'));
  }

  it('every 60 s while the window is visible, whatever the last word was, and never while hidden', async () => {
    vi.useFakeTimers();
    const { shell, probe } = shellWith([{ ok: true }, { ok: false, msg: 'stopped' }, { ok: true }]);
    const stop = watchModelServer(shell);
    try {
      setVisibility('visible');
      shell.serverReady();
      await vi.advanceTimersByTimeAsync(RECHECK_EVERY_MS - 1);
      expect(probe).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(probe).toHaveBeenCalledTimes(1);
      // A server stopped after a good start is found by the next check.
      await vi.advanceTimersByTimeAsync(RECHECK_EVERY_MS);
      expect(shell.status).toEqual({ kind: 'err', msg: 'stopped' });

      setVisibility('hidden');
      await vi.advanceTimersByTimeAsync(3 * RECHECK_EVERY_MS);
      expect(probe).toHaveBeenCalledTimes(2);
      setVisibility('visible');
      await vi.advanceTimersByTimeAsync(0);
      expect(shell.status).toEqual({ kind: 'ok' });

      stop();
      await vi.advanceTimersByTimeAsync(3 * RECHECK_EVERY_MS);
      expect(probe).toHaveBeenCalledTimes(3);
    } finally {
      stop();
      setVisibility('visible');
    }
  });

  it('when the window is shown again, once the supervisor has reported', async () => {
    const { shell, probe } = shellWith([{ ok: false, msg: 'stopped' }]);
    const stop = watchModelServer(shell);
    try {
      setVisibility('visible');
      expect(probe).not.toHaveBeenCalled();
      shell.serverReady();
      setVisibility('hidden');
      expect(probe).not.toHaveBeenCalled();
      setVisibility('visible');
      await vi.waitFor(() => expect(shell.status).toEqual({ kind: 'err', msg: 'stopped' }));
      expect(probe).toHaveBeenCalledTimes(1);
    } finally {
      stop();
      setVisibility('visible');
    }
  });

  it('callers that come during a check share it', async () => {
    const { shell, probe } = shellWith([]);
    const first = shell.recheck();
    const second = shell.recheck();
    expect(shell.checking).toBe(true);
    await Promise.all([first, second]);
    expect(probe).toHaveBeenCalledTimes(1);
    expect(shell.checking).toBe(false);
  });
});
