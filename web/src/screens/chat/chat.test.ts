import { afterEach, describe, expect, it, vi } from 'vitest';
import { chooseModel, ConnectionError, LLMError, StreamCutError, type StreamOptions, type StreamResult } from '../../lib/llm/client';
import { VisionError } from '../../lib/llm/vision';
import { installFakeShell } from '../../test/fakeShell';
import { NEW_CHAT_TITLE, STOPPED_NOTE } from '../../lib/llm/messages';
import { ChatSaves } from '../../lib/chats/saves';
import { ChatStore } from '../../lib/chats/store';
import { ChatController, interruptedAnswerEnded, SAVE_QUIET_MS, STREAM_SAVE_CHARS_PER_S, type ChatDeps } from './chat.svelte';

/** A stream the test drives: pieces go out when told, the end when told. */
function controlledStream() {
  let options: StreamOptions | null = null;
  let finish: (r: StreamResult) => void = () => {};
  let fail: (e: Error) => void = () => {};
  const started = vi.fn();
  const stream = (o: StreamOptions) =>
    new Promise<StreamResult>((resolve, reject) => {
      options = o;
      finish = resolve;
      fail = reject;
      started();
    });
  return {
    stream,
    started,
    request: () => options!.messages,
    piece: (text: string) => options!.onDelta!(text),
    end: (text: string) => finish({ text, outcome: 'stop', model: 'm' }),
    finish: (r: StreamResult) => finish(r),
    fail: (e: Error) => fail(e),
  };
}

const store = () => new ChatStore();
const savesOf = (s: ChatStore) => new ChatSaves(s);
/** A controller over a store of its own, with its saved chats read. */
async function controller(deps: Partial<ChatDeps> = {}, s: ChatStore = deps.saves?.store ?? store()) {
  const chat = new ChatController({ saves: savesOf(s), ...deps });
  await chat.ready;
  return chat;
}
const contents = async (s: ChatStore, id: string) =>
  (await s.messages(id)).map((m) => [m.role, m.content, m.streaming ?? false]);
/** A question whose answer has begun to stream, with the chat and its question already stored. */
async function streamingAnswer(question: string) {
  const s = controlledStream();
  const db = store();
  const chat = await controller({ stream: s.stream }, db);
  const sent = chat.submit(question);
  await vi.waitFor(() => expect(s.started).toHaveBeenCalled());
  await chat.saveNow();
  return { s, db, chat, sent };
}

afterEach(() => vi.useRealTimers());

describe('ChatController saving', () => {
  it('stores the question at once and the answer as soon as it is over, never the greeting alone', async () => {
    const s = controlledStream();
    const db = store();
    const chat = await controller({ stream: s.stream }, db);
    await chat.saveNow();
    expect(await db.list()).toEqual([]);

    const sent = chat.submit('  Первый вопрос  ');
    await vi.waitFor(() => expect(s.started).toHaveBeenCalled());
    // The panel may be quit while the answer streams: the question is already stored.
    await vi.waitFor(async () =>
      expect((await contents(db, chat.chatId)).slice(1)).toEqual([
        ['user', 'Первый вопрос', false],
        ['assistant', '', true],
      ]),
    );
    s.piece('Отв');
    s.piece('ет');
    s.end('Ответ');
    await sent;
    await chat.saveNow();
    // No quiet period for the end of an answer, and the stored copy is not the live one.
    expect((await contents(db, chat.chatId)).at(-1)).toEqual(['assistant', 'Ответ', false]);
    expect((await db.list())[0]).toMatchObject({ id: chat.chatId, title: 'Первый вопрос', messageCount: 3 });
  });

  it('saves after the quiet period, once, counted from the last change', async () => {
    const db = store();
    const chat = await controller({}, db);
    const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));
    chat.messages.push({ id: 'u1', role: 'user', content: 'draft', ts: 1 });
    chat.changed();
    await wait(SAVE_QUIET_MS - 100);
    chat.messages[1]!.content = 'draft, longer';
    chat.changed();
    await wait(SAVE_QUIET_MS - 100);
    expect(await db.list()).toEqual([]);
    await vi.waitFor(async () => expect((await contents(db, chat.chatId))[1]).toEqual(['user', 'draft, longer', false]));
  });

  it('writes a growing answer on its own, within a second of each fragment', async () => {
    const { s, db, chat, sent } = await streamingAnswer('медленно');
    const saveChat = vi.spyOn(db, 'saveChat');
    const saveMessage = vi.spyOn(db, 'saveMessage');
    s.piece('раз ');
    await vi.waitFor(async () => expect((await contents(db, chat.chatId)).at(-1)).toEqual(['assistant', 'раз ', true]), {
      timeout: 1000,
    });
    s.piece('два ');
    s.piece('три');
    await vi.waitFor(
      async () => expect((await contents(db, chat.chatId)).at(-1)).toEqual(['assistant', 'раз два три', true]),
      { timeout: 1000 },
    );
    expect(saveChat).not.toHaveBeenCalled();
    expect(saveMessage.mock.calls.length).toBeLessThanOrEqual(2);
    s.end('раз два три');
    await sent;
    await chat.saveNow();
    expect((await contents(db, chat.chatId)).at(-1)).toEqual(['assistant', 'раз два три', false]);
  });

  it('waits longer before writing a very long growing answer, in proportion to its length', async () => {
    const { s, db, chat, sent } = await streamingAnswer('длинно');
    const saveMessage = vi.spyOn(db, 'saveMessage');
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const long = 'я'.repeat(STREAM_SAVE_CHARS_PER_S * 2);
    s.piece(long);
    await vi.advanceTimersByTimeAsync(1900);
    expect(saveMessage).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(200);
    expect(saveMessage).toHaveBeenCalledTimes(1);
    vi.useRealTimers();
    s.end(long);
    await sent;
    await chat.saveNow();
    expect((await db.messages(chat.chatId)).at(-1)).toMatchObject({ content: long, streaming: false });
  });

  it.each([
    ['a stream closed before its end', { outcome: 'cut' }, 'соединение закрыто до конца ответа', ''],
    ['a connection lost mid-answer', new StreamCutError('Load failed'), 'Load failed', 'Стрим оборвался: Load failed'],
  ])('%s keeps every fragment with the cut note; the error goes to the error line', async (_, end, reason, line) => {
    const s = controlledStream();
    const db = store();
    const chat = await controller({ stream: s.stream }, db);
    const sent = chat.submit('вопрос');
    await vi.waitFor(() => expect(s.started).toHaveBeenCalled());
    s.piece('Первая часть, ');
    s.piece('вторая');
    if (end instanceof Error) s.fail(end);
    else s.finish({ text: 'Первая часть, вторая', outcome: 'cut', model: 'm' });
    await sent;
    const note = `Первая часть, вторая\n\n⚠ Ответ оборван: ${reason}`;
    expect(chat.messages.at(-1)).toMatchObject({ content: note, streaming: false });
    expect(chat.error).toBe(line);
    await chat.saveNow();
    expect((await contents(db, chat.chatId)).at(-1)).toEqual(['assistant', note, false]);
  });

  it('sends and stores a question with its own chat when another is opened before the request goes out', async () => {
    const db = store();
    await db.saveChat('old', 'Старый', [{ id: 'o1', role: 'user', content: 'старое', ts: 1 }], new Date(1000));
    const s = controlledStream();
    const chat = await controller({ stream: s.stream }, db);
    await chat.newChat();
    const asked = chat.chatId;
    const sent = chat.submit('новый вопрос');
    // Task by task, to catch the moment between the question's arrival and the request.
    while (chat.messages.at(-1)?.streaming !== true) await new Promise((r) => setTimeout(r, 0));
    expect(s.started).not.toHaveBeenCalled();
    await chat.selectChat('old');
    await vi.waitFor(() => expect(s.started).toHaveBeenCalled());
    expect(s.request().filter((m) => m.role === 'user').map((m) => m.content)).toEqual(['новый вопрос']);
    await vi.waitFor(async () => expect((await contents(db, asked)).slice(1, 2)).toEqual([['user', 'новый вопрос', false]]));
    s.piece('ответ');
    s.end('ответ');
    await sent;
    // Its end is stored with it, and the chat on screen is left as it is.
    await vi.waitFor(async () => expect((await contents(db, asked)).slice(1)).toEqual([['user', 'новый вопрос', false], ['assistant', 'ответ', false]]));
    expect(chat.messages.map((m) => m.content)).toEqual(['старое']);
  });

  it('saves before switching and new chats; a deleted open chat does not come back from a pending save', async () => {
    const db = store();
    await db.saveChat('old', 'Старый', [{ id: 'o1', role: 'user', content: 'старое', ts: 1 }], new Date(1000));
    const chat = await controller({}, db);
    expect(chat.chatId).toBe('old');
    await chat.newChat();
    const first = chat.chatId;
    chat.messages.push({ id: 'u1', role: 'user', content: 'несохранённое', ts: 2 });
    chat.changed();
    await chat.selectChat('old');
    // Switched away before the quiet period: stored anyway.
    expect((await contents(db, first))[1]).toEqual(['user', 'несохранённое', false]);
    expect(chat.messages.map((m) => m.content)).toEqual(['старое']);

    chat.messages.push({ id: 'u2', role: 'user', content: 'ещё', ts: 3 });
    chat.changed();
    await chat.removeChat('old');
    await new Promise((r) => setTimeout(r, SAVE_QUIET_MS * 2));
    expect((await db.list()).map((c) => c.id)).toEqual([first]);
    expect(chat.chatId).not.toBe('old');
    expect(chat.title).toBe(NEW_CHAT_TITLE);
  });

  it('opens the most recent chat with an answer cut by a closed panel; a failed save shows until one succeeds', async () => {
    const db = store();
    await db.saveChat('c', 'Чат', [
      { id: 'q', role: 'user', content: 'вопрос', ts: 1 },
      { id: 'a', role: 'assistant', content: 'полови', ts: 2, streaming: true },
    ]);
    const chat = await controller({}, db);
    expect(chat.messages.at(-1)).toMatchObject({ content: 'полови\n\n⚠ Ответ оборван: панель была закрыта во время ответа', streaming: false });

    const put = vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    chat.messages.push({ id: 'u2', role: 'user', content: 'ещё', ts: 3 });
    await chat.saveNow();
    expect(chat.error).toBe('Не удалось сохранить чат: The quota has been exceeded.');
    expect(chat.saveFailure).toBe('The quota has been exceeded.');
    put.mockRestore();
    chat.messages.push({ id: 'u3', role: 'user', content: 'и ещё', ts: 4 });
    await chat.saveNow();
    expect(chat.saveFailure).toBeNull();
    expect(chat.error).toBe('');
    expect((await contents(db, 'c')).map((m) => m[1]).slice(-2)).toEqual(['ещё', 'и ещё']);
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

  it('a rename sticks over later messages; a blank rename changes nothing', async () => {
    const db = store();
    const chat = await controller({}, db);
    chat.messages.push({ id: 'u1', role: 'user', content: 'вопрос', ts: 1 });
    chat.changed();
    await chat.saveNow();
    await chat.rename(chat.chatId, '  Мой чат ');
    await chat.rename(chat.chatId, '   ');
    chat.messages.push({ id: 'u2', role: 'user', content: 'другое', ts: 2 });
    chat.changed();
    await chat.saveNow();
    expect(chat.title).toBe('Мой чат');
    expect((await db.list())[0]!.title).toBe('Мой чат');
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

describe('a request the server answers', () => {
  it.each([
    ['an answer', 'stop', 1],
    ['an answer cut at the limit', 'length', 1],
    ['a stop before the first byte', 'cancelled', 0],
  ] as const)('%s: the header is told the server is up (%s)', async (_, outcome, told) => {
    const onAnswered = vi.fn();
    const chat = new ChatController({ stream: async () => ({ text: '', outcome, model: 'gemma3:4b' }), onAnswered });
    await chat.submit('Привет');
    expect(onAnswered).toHaveBeenCalledTimes(told);
    // The answer names the model the client chose.
    expect(chat.messages.at(-1)?.model).toBe('gemma3:4b');
  });
});

describe('a stop before the request is made', () => {
  it.each([
    ['while the chats are still being read', 'Привет', 'list'],
    ['while the web is searched', 'Какие новости сегодня?', 'search'],
  ] as const)('%s ends the question as stopped, and nothing is asked', async (_, text, held) => {
    let release = () => {};
    const holding = new Promise<void>((r) => (release = r));
    installFakeShell({ web_search: async () => (await holding, null) });
    const db = store();
    if (held === 'list') {
      const list = db.list.bind(db);
      vi.spyOn(db, 'list').mockImplementationOnce(async () => (await holding, list()));
    }
    const asked = vi.fn();
    const stream = async (o: StreamOptions): Promise<StreamResult> => {
      if (o.signal?.aborted) return { text: '', outcome: 'cancelled', model: 'm' };
      asked();
      return { text: 'ответ', outcome: 'stop', model: 'm' };
    };
    const chat = new ChatController({ saves: savesOf(db), stream });
    if (held === 'search') await chat.ready;
    const sent = chat.submit(text);
    expect(chat.busy).toBe(true);
    chat.stop();
    release();
    await sent;
    expect(asked).not.toHaveBeenCalled();
    expect(chat.messages.slice(-2).map((m) => [m.role, m.content])).toEqual([
      ['user', text],
      ['assistant', STOPPED_NOTE],
    ]);
    expect(chat.busy).toBe(false);
  });
});

describe('reopening a chat saved mid-answer', () => {
  it('shows the interrupted answer as cut, not as still arriving; a code block left open is closed', () => {
    const base = { id: 'a', role: 'assistant' as const, ts: 1 };
    const note = '⚠ Ответ оборван: панель была закрыта во время ответа';
    expect(interruptedAnswerEnded({ ...base, content: 'Часть ответа', streaming: true })).toMatchObject({
      content: `Часть ответа\n\n${note}`,
      streaming: false,
    });
    expect(interruptedAnswerEnded({ ...base, content: '', streaming: true })).toMatchObject({ content: note, streaming: false });
    expect(interruptedAnswerEnded({ ...base, content: 'Код:\n```ts\nconst a = 1;', streaming: true }).content).toBe(
      `Код:\n\`\`\`ts\nconst a = 1;\n\`\`\`\n\n${note}`,
    );
    const done = { ...base, content: 'Готово', streaming: false };
    expect(interruptedAnswerEnded(done)).toBe(done);
  });
});

const SHOT = { path: '/tmp/tarvik-shot-1-2.png', base64: 'iVBORw0KGgo=', bytes: 3 * 1024 + 600 };

describe('the screenshot button', () => {
  it('appends the picture without sending; the next message takes it to the vision model', async () => {
    const s = controlledStream();
    const chat = new ChatController({ stream: s.stream, capture: async () => SHOT });
    await chat.screenshot();
    expect(s.started).not.toHaveBeenCalled();
    expect(chat.messages.at(-1)).toMatchObject({
      role: 'user',
      content: '',
      imageBase64: SHOT.base64,
      imageCaption: '4 КБ · сохранено в /tmp/tarvik-shot-1-2.png',
    });

    let request: StreamOptions | null = null;
    const sent = new ChatController({ stream: async (o) => ((request = o), { text: 'ok', outcome: 'stop', model: 'm' }) });
    sent.messages = chat.messages;
    await sent.submit('что видишь?');
    const users = request!.messages.filter((m) => m.role === 'user');
    expect(users.at(-2)!.content).toEqual([
      { type: 'text', text: '[Скриншот: 4 КБ · сохранено в /tmp/tarvik-shot-1-2.png]' },
      { type: 'image_url', image_url: { url: `data:image/png;base64,${SHOT.base64}`, detail: 'auto' } },
    ]);
    expect(users.at(-1)!.content).toBe('что видишь?');
    const config = { baseUrl: 'b', apiKey: 'k', chatModel: 'gemma2:2b', visionModel: 'gemma3:4b' };
    expect(chooseModel(request!.messages, config, request!.model).model).toBe('gemma3:4b');
    expect(chooseModel(request!.messages, config, 'llava:7b').model).toBe('llava:7b');
  });

  it('shows capturing while it waits, and a failure on the error line', async () => {
    let fail: (e: unknown) => void = () => {};
    const chat = new ChatController({ capture: () => new Promise((_, reject) => (fail = reject)) });
    chat.error = 'старое';
    const taking = chat.screenshot();
    expect([chat.capturing, chat.error]).toEqual([true, '']);
    fail(new Error('no monitor'));
    await taking;
    expect([chat.capturing, chat.error]).toEqual([false, 'Скриншот: no monitor']);
    expect(chat.messages).toHaveLength(1);
  });
});

describe('describe screen', () => {
  const recording = () => {
    const requests: StreamOptions[] = [];
    const capture = vi.fn(async () => SHOT);
    const chat = new ChatController({
      stream: async (o) => (requests.push(o), o.onDelta?.('Экран.'), { text: 'Экран.', outcome: 'stop', model: 'm' }),
      capture,
    });
    return { chat, requests, capture };
  };

  it.each([
    ['the button', (c: ChatController) => c.describeScreen(), 'Опиши, что сейчас на экране. Если есть текст или код — распознай ключевое.'],
    ['the bare command', (c: ChatController) => c.submit('  /describe  '), 'Опиши, что сейчас на экране. Если есть текст или код — распознай ключевое.'],
    ['the command with a question', (c: ChatController) => c.submit('/describe  где ошибка? '), 'где ошибка?'],
  ])('%s sends a fresh screenshot with its prompt', async (_, act, prompt) => {
    const { chat, requests } = recording();
    await act(chat);
    expect(requests).toHaveLength(1);
    expect(chat.messages.at(-2)).toMatchObject({
      role: 'user',
      content: prompt,
      imageBase64: SHOT.base64,
      imageCaption: 'Скриншот основного монитора · 4 КБ · /tmp/tarvik-shot-1-2.png',
    });
    expect(chat.messages.at(-2)!.searchContext).toBeUndefined();
    expect(chat.messages.at(-1)!.content).toBe('Экран.');
  });

  it('the command word with a letter appended is ordinary text', async () => {
    const { chat, requests, capture } = recording();
    await chat.submit('/describex');
    expect(capture).not.toHaveBeenCalled();
    expect(requests[0]!.messages.at(-1)!.content).toBe('/describex');
  });

  it('is ignored while busy or capturing; a failed capture reads "Vision: …"', async () => {
    const { chat, capture } = recording();
    chat.busy = true;
    await chat.describeScreen();
    chat.busy = false;
    chat.capturing = true;
    await chat.describeScreen();
    expect(capture).not.toHaveBeenCalled();

    const failing = new ChatController({ capture: () => Promise.reject('capture: BitBlt failed') });
    await failing.submit('/describe');
    expect(failing.error).toBe('Vision: capture: BitBlt failed');
    expect(failing.capturing).toBe(false);
  });
});

describe('attaching a file', () => {
  const entry = (name: string, size = 12000) => ({ name, path: `/home/u/${name}`, is_dir: false, is_file: true, size, modified: 1 });
  const answering = (requests: StreamOptions[]) => async (o: StreamOptions) => {
    requests.push(o);
    return { text: 'ok', outcome: 'stop' as const, model: 'm' };
  };
  const files = (content: Record<string, string>) => ({
    chooseFile: vi.fn(async (title: string) => (title === 'Прикрепить файл к чату' ? '/home/u/chosen' : null)),
    preview: {
      readText: async (path: string) => ({ content: content[path] ?? '' }),
      readImage: async () => 'data:image/png;base64,QUJD',
    },
  });

  it('sends a cut text file with its label, even with no text, and clears the box', async () => {
    const requests: StreamOptions[] = [];
    const chat = new ChatController({
      stream: answering(requests),
      ...files({ '/home/u/notes.md': 'x'.repeat(12000) }),
      fileInfo: async () => entry('notes.md'),
    });
    await chat.attachFile();
    expect(chat.attached?.caption).toBe('📄 notes.md · 12 КБ');
    await chat.submit('   ');
    expect(chat.attached).toBeNull();
    const sent = chat.messages.at(-2)!;
    expect(sent).toMatchObject({ content: '', attachmentCaption: '📄 notes.md · 12 КБ', attachmentPath: '/home/u/notes.md' });
    expect(sent.attachmentTextSnippet).toBe(`${'x'.repeat(5000)}\n\n…[обрезано, всего 12000 символов]`);
    expect(requests[0]!.messages.at(-1)!.content).toBe(
      `[Файл: 📄 notes.md · 12 КБ]\n\`\`\`\n${sent.attachmentTextSnippet}\n\`\`\``,
    );
  });

  it('sends an image as a picture for the vision model and anything else as its label', async () => {
    const requests: StreamOptions[] = [];
    const chat = new ChatController({ stream: answering(requests), ...files({}), fileInfo: async () => entry('photo.PNG', 2048) });
    await chat.attachFile();
    await chat.submit('что тут?');
    expect(requests[0]!.messages.at(-1)!.content).toEqual([
      { type: 'text', text: 'что тут?' },
      { type: 'image_url', image_url: { url: 'data:image/png;base64,QUJD', detail: 'auto' } },
    ]);
    const archive = new ChatController({ stream: answering(requests), ...files({}), fileInfo: async () => entry('a.zip', 999) });
    await archive.attachFile();
    await archive.submit('');
    expect(requests[1]!.messages.at(-1)!.content).toBe('[Файл: 📎 a.zip · 999 Б]');
  });

  it('keeps the attached file when the dialog is cancelled, replaces it with a new one, and reports failures', async () => {
    let chosen: string | null = '/home/u/a.txt';
    const chat = new ChatController({
      chooseFile: async () => chosen,
      fileInfo: async (path) => {
        if (path.endsWith('gone')) throw new Error('Путь не существует: /home/u/gone');
        return entry(path.slice('/home/u/'.length), 10);
      },
      preview: files({}).preview,
    });
    await chat.attachFile();
    chosen = null;
    await chat.attachFile();
    expect(chat.attached?.info.name).toBe('a.txt');
    chosen = '/home/u/b.txt';
    const attaching = chat.attachFile();
    expect(chat.attaching).toBe(true);
    await attaching;
    expect([chat.attaching, chat.attached?.info.name]).toEqual([false, 'b.txt']);
    chosen = '/home/u/gone';
    await chat.attachFile();
    expect(chat.error).toBe('Файл: Путь не существует: /home/u/gone');
    expect(chat.attached?.info.name).toBe('b.txt');
  });
});

describe('a pasted image', () => {
  const IMAGE = 'data:image/png;base64,QUJD';

  it('is asked about once at the configured server, and both sides of the exchange are appended', async () => {
    const askVision = vi.fn(async () => 'Это кот.');
    const stream = vi.fn();
    const chat = new ChatController({ askVision, stream });
    chat.pastedImage = IMAGE;
    chat.error = 'старое';
    const cleared = vi.fn();
    await chat.submit('  ', cleared);
    expect(askVision).toHaveBeenCalledWith(
      expect.objectContaining({ baseUrl: 'http://127.0.0.1:11434/v1', model: 'gemma3:4b', prompt: "What's in this image?", dataUrl: IMAGE }),
    );
    expect(stream).not.toHaveBeenCalled();
    expect(chat.messages.slice(1)).toMatchObject([
      { role: 'user', content: '', attachmentImageDataUrl: IMAGE, attachmentCaption: 'Изображение из буфера' },
      { role: 'assistant', content: 'Это кот.' },
    ]);
    expect([chat.pastedImage, chat.error, chat.asking, cleared.mock.calls.length]).toEqual([null, '', false, 1]);
  });

  it('appends nothing when a describe-screen request took over meanwhile, but is still used up', async () => {
    let answer: (text: string) => void = () => {};
    const chat = new ChatController({ askVision: () => new Promise((r) => (answer = r)) });
    chat.pastedImage = IMAGE;
    const asking = chat.submit('а это?');
    expect(chat.asking).toBe(true);
    chat.busy = true;
    answer('ответ');
    await asking;
    expect(chat.messages).toHaveLength(1);
    expect(chat.pastedImage).toBeNull();
  });

  it('a failure goes to the error line and keeps the image and the text for another try', async () => {
    const chat = new ChatController({
      askVision: () => Promise.reject(new VisionError('http', 'Vision HTTP 500 from Ollama')),
    });
    chat.pastedImage = IMAGE;
    const cleared = vi.fn();
    await chat.submit('вопрос', cleared);
    expect([chat.error, chat.pastedImage, cleared.mock.calls.length]).toEqual(['Vision HTTP 500 from Ollama', IMAGE, 0]);
  });
});

describe('the autostart toggle', () => {
  it('starts from the shell, flips to what the shell answers, and reports failures', async () => {
    let enabled = true;
    installFakeShell({
      get_autostart: () => enabled,
      set_autostart: (args) => {
        if (enabled && args.enabled === false) throw 'registry: access denied';
        return (enabled = args.enabled as boolean);
      },
    });
    const chat = new ChatController();
    expect(chat.autostart).toBeNull();
    await chat.loadAutostart();
    expect(chat.autostart).toBe(true);
    await chat.toggleAutostart();
    expect([chat.autostart, chat.error]).toEqual([true, 'Автозапуск: registry: access denied']);

    enabled = false;
    const off = new ChatController();
    await off.loadAutostart();
    await off.toggleAutostart();
    expect(off.autostart).toBe(true);
  });

  it('counts an unanswered question as off', async () => {
    installFakeShell({ get_autostart: () => Promise.reject('dbus: no session') });
    const chat = new ChatController();
    await chat.loadAutostart();
    expect(chat.autostart).toBe(false);
  });
});
