import { describe, expect, it, vi } from 'vitest';
import { errorText, ensureEventHub, inProgram, invoke, listen } from './bridge';
import * as commands from './commands';
import { installFakeShell } from '../test/fakeShell';

describe('invoke outside the program', () => {
  it('answers the neutral value without touching anything', async () => {
    expect(inProgram()).toBe(false);
    await expect(invoke('cmd_toggle', {}, false)).resolves.toBe(false);
    await expect(invoke('list_games', {}, [])).resolves.toEqual([]);
  });
});

describe('invoke inside the program', () => {
  it('posts the command name and camelCase args, leaving out undefined optionals', async () => {
    const shell = installFakeShell({ search_files: () => ({ hits: [], truncated: false }) });
    expect(inProgram()).toBe(true);
    const result = await invoke('search_files', { root: '/home', query: 'x', maxResults: undefined }, null);
    expect(result).toEqual({ hits: [], truncated: false });
    expect(shell.messages).toEqual([{ command: 'search_files', args: { root: '/home', query: 'x' } }]);
  });

  it.each([
    ['a plain string', 'read /x: permission denied'],
    ['an Error', new Error('read /x: permission denied')],
    ['an error-like object', { message: 'read /x: permission denied' }],
  ])('turns a rejection carrying %s into an Error with the same text', async (_, reason) => {
    installFakeShell({
      file_info: () => {
        throw reason;
      },
    });
    const failure = await invoke('file_info', { path: '/x' }, null).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect(errorText(failure)).toBe('read /x: permission denied');
  });
});

describe('command wrappers', () => {
  // Name on the wire, the call, and what it answers in a plain browser.
  const cases: Array<[string, () => Promise<unknown>, Record<string, unknown>, unknown]> = [
    ['cmd_show', () => commands.cmdShow(), {}, null],
    ['cmd_hide', () => commands.cmdHide(), {}, null],
    ['cmd_toggle', () => commands.cmdToggle(), {}, false],
    ['get_autostart', () => commands.getAutostart(), {}, false],
    ['set_autostart', () => commands.setAutostart({ enabled: true }), { enabled: true }, false],
    ['parse_code', () => commands.parseCode({ source: 'fn main() {}' }), { source: 'fn main() {}' }, null],
    [
      'parse_code',
      () => commands.parseCode({ source: 'let x = 1', language: 'ts' }),
      { source: 'let x = 1', language: 'ts' },
      null,
    ],
  ];

  it.each(cases)('%s: neutral outside the program', async (_, call, __, neutral) => {
    await expect(call()).resolves.toEqual(neutral);
  });

  it.each(cases)('%s: sent by name with its arguments inside the program', async (name, call, args) => {
    const shell = installFakeShell({ [name]: () => 'answer' });
    await expect(call()).resolves.toBe('answer');
    expect(shell.messages).toEqual([{ command: name, args }]);
  });
});

describe('events', () => {
  it('delivers what the shell emits through window.__tarvik, until unsubscribed', () => {
    const seen = vi.fn();
    const stop = listen('ollama-failed', seen);
    window.__tarvik!.emit('ollama-failed', 'timeout');
    window.__tarvik!.emit('ollama-ready', null);
    stop();
    window.__tarvik!.emit('ollama-failed', 'again');
    expect(seen.mock.calls).toEqual([['timeout']]);
  });

  it('hears what the shell said before the subscription, once and in order', () => {
    const sent: Array<[string, unknown]> = [];
    window.__tarvik = {
      sent,
      emit(name, payload) {
        sent.push([name, payload]);
        window.dispatchEvent(new CustomEvent('tarvik:' + name, { detail: payload }));
      },
    };
    window.__tarvik.emit('ollama-failed', 'spawn failed: No such file or directory');
    window.__tarvik.emit('tray-open-settings', null);
    const seen = vi.fn();
    listen('ollama-failed', seen);
    expect(seen.mock.calls).toEqual([['spawn failed: No such file or directory']]);
    window.__tarvik.emit('ollama-failed', 'later');
    expect(seen.mock.calls).toEqual([['spawn failed: No such file or directory'], ['later']]);
    delete window.__tarvik;
  });

  it("keeps the shell's own hub when it is already there", () => {
    const hub = { emit: vi.fn() };
    window.__tarvik = hub;
    expect(ensureEventHub()).toBe(hub);
    listen('ollama-ready', () => {});
    expect(window.__tarvik).toBe(hub);
  });
});

describe('invoke over WebView2', () => {
  // WebView2's channel: messages out, and the shell's answers back as message events.
  function installChannel() {
    const posted: Array<Record<string, unknown>> = [];
    const listeners: Array<(event: { data: unknown }) => void> = [];
    window.chrome = {
      webview: {
        postMessage: (message: unknown) => posted.push(message as Record<string, unknown>),
        addEventListener: (_type, listener) => listeners.push(listener),
      },
    };
    const answer = (data: unknown) => listeners.forEach((listener) => listener({ data }));
    return { posted, answer };
  }

  it('numbers each call and settles it by the answer carrying its number, in any order', async () => {
    const { posted, answer } = installChannel();
    expect(inProgram()).toBe(true);
    const first = invoke('get_autostart', {}, false);
    const second = invoke('file_info', { path: '/x', size: undefined }, null);
    expect(posted).toEqual([
      { command: 'get_autostart', args: {}, id: 1 },
      { command: 'file_info', args: { path: '/x' }, id: 2 },
    ]);
    answer('not an answer');
    answer({ id: 7, result: 'nobody asked' });
    answer({ id: 2, error: 'read /x: permission denied' });
    answer({ id: 1, result: true });
    await expect(first).resolves.toBe(true);
    const failure = await second.catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect(errorText(failure)).toBe('read /x: permission denied');
  });

  it('prefers the WebKit handler where both exist', async () => {
    const { posted } = installChannel();
    installFakeShell({ get_autostart: () => true });
    await expect(invoke('get_autostart', {}, false)).resolves.toBe(true);
    expect(posted).toEqual([]);
  });
});
