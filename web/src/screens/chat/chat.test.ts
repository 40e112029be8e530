import { afterEach, describe, expect, it, vi } from 'vitest';
import { ConnectionError, LLMError, type StreamOptions, type StreamResult } from '../../lib/llm/client';
import { NEW_CHAT_TITLE } from '../../lib/llm/messages';
import { chatMessages, listChats, saveChat } from '../../lib/storage';
import { ChatController, interruptedAnswerEnded, SAVE_QUIET_MS } from './chat.svelte';

/** A stream the test drives: pieces go out when told, the end when told. */
function controlledStream() {
  let options: StreamOptions | null = null;
  let finish: (r: StreamResult) => void = () => {};
  const started = vi.fn();
  const stream = (o: StreamOptions) =>
    new Promise<StreamResult>((resolve) => {
      options = o;
      finish = resolve;
      started();
    });
  return {
    stream,
    started,
    piece: (text: string) => options!.onDelta!(text),
    end: (text: string) => finish({ text, outcome: 'stop', model: 'm' }),
  };
}

const stored = (id: string) => chatMessages(id).map((m) => [m.role, m.content, m.streaming ?? false]);

afterEach(() => vi.useRealTimers());

describe('ChatController saving', () => {
  it('stores the question at once and the answer as soon as it is over, never the greeting alone', async () => {
    const s = controlledStream();
    const chat = new ChatController({ stream: s.stream });
    chat.saveNow();
    expect(listChats()).toEqual([]);

    const sent = chat.submit('  Первый вопрос  ');
    await vi.waitFor(() => expect(s.started).toHaveBeenCalled());
    // The panel may be quit while the answer streams: the question is already stored.
    expect(stored(chat.chatId).slice(1)).toEqual([
      ['user', 'Первый вопрос', false],
      ['assistant', '', true],
    ]);
    s.piece('Отв');
    s.piece('ет');
    s.end('Ответ');
    await sent;
    // No quiet period for the end of an answer, and the stored copy is not the live one.
    expect(stored(chat.chatId).at(-1)).toEqual(['assistant', 'Ответ', false]);
    expect(listChats()[0]).toMatchObject({ id: chat.chatId, title: 'Первый вопрос', messageCount: 3 });
  });

  it('saves after the quiet period, once, counted from the last change', () => {
    vi.useFakeTimers();
    const chat = new ChatController();
    chat.messages.push({ id: 'u1', role: 'user', content: 'draft', ts: 1 });
    chat.changed();
    vi.advanceTimersByTime(SAVE_QUIET_MS - 50);
    chat.messages[1]!.content = 'draft, longer';
    chat.changed();
    vi.advanceTimersByTime(SAVE_QUIET_MS - 50);
    expect(listChats()).toEqual([]);
    vi.advanceTimersByTime(50);
    expect(stored(chat.chatId)[1]).toEqual(['user', 'draft, longer', false]);
  });

  it('saves before switching and new chats; a deleted open chat does not come back from a pending save', () => {
    vi.useFakeTimers();
    saveChat('old', 'Старый', [{ id: 'o1', role: 'user', content: 'старое', ts: 1 }], new Date(1000));
    const chat = new ChatController();
    expect(chat.chatId).toBe('old');
    chat.newChat();
    const first = chat.chatId;
    chat.messages.push({ id: 'u1', role: 'user', content: 'несохранённое', ts: 2 });
    chat.changed();
    chat.selectChat('old');
    // Switched away before the quiet period: stored anyway.
    expect(stored(first)[1]).toEqual(['user', 'несохранённое', false]);
    expect(chat.messages.map((m) => m.content)).toEqual(['старое']);

    chat.messages.push({ id: 'u2', role: 'user', content: 'ещё', ts: 3 });
    chat.changed();
    chat.removeChat('old');
    vi.advanceTimersByTime(SAVE_QUIET_MS * 2);
    expect(listChats().map((c) => c.id)).toEqual([first]);
    expect(chat.chatId).not.toBe('old');
    expect(chat.title).toBe(NEW_CHAT_TITLE);
  });
});

describe('ChatController titles', () => {
  it.each([
    ['the first message names the chat', ['Как настроить nginx?', 'и ещё'], 'Как настроить nginx?'],
    ['longer than 50: 49 characters and an ellipsis', ['x'.repeat(80)], `${'x'.repeat(49)}…`],
    ['no white space before the ellipsis', [`${'y'.repeat(47)}  ${'z'.repeat(10)}`], `${'y'.repeat(47)}…`],
    ['blank messages do not count', ['   '], NEW_CHAT_TITLE],
  ])('%s', (_, texts, title) => {
    const chat = new ChatController();
    for (const [i, content] of texts.entries()) {
      chat.messages.push({ id: `u${i}`, role: 'user', content, ts: i });
      chat.changed();
    }
    expect(chat.title).toBe(title);
    chat.dispose();
  });

  it('a rename sticks over later messages; a blank rename changes nothing', () => {
    const chat = new ChatController();
    chat.messages.push({ id: 'u1', role: 'user', content: 'вопрос', ts: 1 });
    chat.changed();
    chat.saveNow();
    chat.rename(chat.chatId, '  Мой чат ');
    chat.rename(chat.chatId, '   ');
    chat.messages.push({ id: 'u2', role: 'user', content: 'другое', ts: 2 });
    chat.changed();
    chat.saveNow();
    expect(chat.title).toBe('Мой чат');
    expect(listChats()[0]!.title).toBe('Мой чат');
  });
});

describe('a request that finds no server', () => {
  it.each([
    ['cannot connect', new ConnectionError('Сеть: Load failed. Локальный сервер Ollama (http://127.0.0.1:11434) не отвечает — запусти его: ollama serve.'), 1],
    ['is answered with an error', new LLMError('Rate limit (429). Подожди немного и попробуй снова.'), 0],
  ])('%s: the answer says so, and only a missing server has the status re-checked', async (_, error, rechecks) => {
    const onUnreachable = vi.fn();
    const chat = new ChatController({ stream: () => Promise.reject(error), onUnreachable });
    await chat.submit('Привет');
    expect(chat.messages.at(-1)).toMatchObject({ content: `⚠ ${error.message}`, streaming: false });
    expect(onUnreachable).toHaveBeenCalledTimes(rechecks);
  });
});

describe('reopening a chat saved mid-answer', () => {
  it('shows the interrupted answer as stopped, not as still arriving', () => {
    const base = { id: 'a', role: 'assistant' as const, ts: 1 };
    expect(interruptedAnswerEnded({ ...base, content: 'Часть ответа', streaming: true })).toMatchObject({
      content: 'Часть ответа\n\n_⏹ остановлено_',
      streaming: false,
    });
    expect(interruptedAnswerEnded({ ...base, content: '', streaming: true })).toMatchObject({
      content: '_⏹ остановлено_',
      streaming: false,
    });
    const done = { ...base, content: 'Готово', streaming: false };
    expect(interruptedAnswerEnded(done)).toBe(done);
  });
});
