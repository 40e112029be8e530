import { afterEach, describe, expect, it, vi } from 'vitest';
import { autoTitle, cut, type ChatMessage } from './llm/messages';
import { formatModelSize, modelCountText, parseTags } from './llm/models';
import { confidenceLine, originalPrompt, overrideButtons, scoreLine } from './llm/routing';
import {
  chatMessages,
  deleteChat,
  listChats,
  loadHistory,
  MAX_STORED_PICTURE_CHARS,
  readRoutingPick,
  renameChat,
  saveChat,
  writeRoutingPick,
} from './storage';
import { relativeTime } from './time';

const KEY = 'tarvik.chat.history.v1';
const user = (content: string, id = 'u'): ChatMessage => ({ id, role: 'user', content, ts: 1 });

describe('chat history storage', () => {
  afterEach(() => vi.restoreAllMocks());

  it('keeps 50 chats, dropping the oldest and never the one just saved', () => {
    for (let i = 0; i < 50; i++) saveChat(`c${i}`, `t${i}`, [user('x')], new Date(Date.UTC(2025, 0, 1, 0, i + 1)));
    // The chat being saved has the oldest stamp of all before this save.
    const doc = loadHistory();
    doc.chats.c0!.lastMessageAt = '2024-01-01T00:00:00.000Z';
    localStorage.setItem(KEY, JSON.stringify(doc));
    saveChat('new', 'n', [user('y')], new Date(Date.UTC(2025, 0, 1, 2)));
    const ids = listChats().map((c) => c.id);
    expect(ids).toHaveLength(50);
    expect(ids[0]).toBe('new');
    expect(ids).not.toContain('c0');
    saveChat('c0', 'again', [user('z')], new Date(Date.UTC(2020, 0, 1)));
    expect(listChats().map((c) => c.id)).toContain('c0');
    expect(listChats()).toHaveLength(50);
  });

  it.each(['{broken', '[]', '{"chats":[]}', '{"other":1}', 'null'])('reads %s as an empty history and overwrites it', (raw) => {
    localStorage.setItem(KEY, raw);
    expect(listChats()).toEqual([]);
    expect(saveChat('a', 'A', [user('hi')])).toBe(true);
    expect(chatMessages('a')).toEqual([user('hi')]);
  });

  it('reports a full store and keeps the old document', () => {
    saveChat('a', 'A', [user('hi')]);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(saveChat('b', 'B', [user('big')])).toBe(false);
    vi.restoreAllMocks();
    expect(listChats().map((c) => c.id)).toEqual(['a']);
  });

  it('leaves pictures out when the store cannot hold them: other chats first, captions kept', () => {
    const quota = 3000;
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
      if (value.length > quota) throw new DOMException('full', 'QuotaExceededError');
      setItem.call(this, key, value);
    });
    const shot = (id: string, kb: number): ChatMessage => ({
      id,
      role: 'user',
      content: '',
      ts: 1,
      imageBase64: 'A'.repeat(kb * 1024),
      imageCaption: `${kb} КБ · сохранено в /tmp/${id}.png`,
    });
    expect(saveChat('old', 'Old', [shot('s1', 1), user('про старый')], new Date('2025-01-01T00:00:00.000Z'))).toBe(true);
    expect(saveChat('new', 'New', [shot('s2', 2), user('про новый')], new Date('2025-01-02T00:00:00.000Z'))).toBe(true);
    expect(chatMessages('old')[0]).toEqual({ id: 's1', role: 'user', content: '', ts: 1, imageCaption: '1 КБ · сохранено в /tmp/s1.png' });
    expect(chatMessages('new')[0]!.imageBase64).toHaveLength(2048);

    const attached: ChatMessage = { ...user('вот'), attachmentImageDataUrl: `data:image/png;base64,${'B'.repeat(4096)}`, attachmentCaption: '🖼️ a.png · 3 КБ' };
    expect(saveChat('new', 'New', [shot('s2', 2), user('про новый'), attached], new Date('2025-01-03T00:00:00.000Z'))).toBe(true);
    expect(chatMessages('new').map((m) => [m.content, m.imageBase64, m.attachmentImageDataUrl, m.imageCaption ?? m.attachmentCaption])).toEqual([
      ['', undefined, undefined, '2 КБ · сохранено в /tmp/s2.png'],
      ['про новый', undefined, undefined, undefined],
      ['вот', undefined, undefined, '🖼️ a.png · 3 КБ'],
    ]);
    expect(listChats().map((c) => c.id)).toEqual(['new', 'old']);
  });

  it('never stores a picture too large for the store, whatever room is left', () => {
    const huge = 'A'.repeat(MAX_STORED_PICTURE_CHARS + 1);
    const small = 'B'.repeat(100);
    const messages: ChatMessage[] = [
      { ...user('4K', 'a'), imageBase64: huge, imageCaption: 'огромный' },
      { ...user('мелкий', 'b'), imageBase64: small, attachmentImageDataUrl: `data:image/png;base64,${huge}` },
    ];
    expect(saveChat('c', 'C', messages)).toBe(true);
    expect(chatMessages('c').map((m) => [m.imageBase64?.length, m.attachmentImageDataUrl, m.imageCaption])).toEqual([
      [undefined, undefined, 'огромный'],
      [100, undefined, undefined],
    ]);
    expect(messages[0]!.imageBase64).toBe(huge);
  });

  it('lists chats with messages newest first, renames and deletes', () => {
    saveChat('old', 'Old', [user('1'), user('2')], new Date('2025-01-01T00:00:00.000Z'));
    saveChat('new', 'New', [user('3')], new Date('2025-02-01T00:00:00.000Z'));
    saveChat('empty', 'Empty', [], new Date('2025-03-01T00:00:00.000Z'));
    expect(listChats()).toEqual([
      { id: 'new', title: 'New', lastMessageAt: '2025-02-01T00:00:00.000Z', messageCount: 1 },
      { id: 'old', title: 'Old', lastMessageAt: '2025-01-01T00:00:00.000Z', messageCount: 2 },
    ]);
    expect(renameChat('old', 'Renamed')).toBe(true);
    expect(renameChat('missing', 'x')).toBe(false);
    deleteChat('new');
    expect(listChats().map((c) => c.title)).toEqual(['Renamed']);
    expect(chatMessages('new')).toEqual([]);
  });

  it('stores only the five modes as routing pick', () => {
    expect(readRoutingPick()).toBeNull();
    writeRoutingPick('Reasoning');
    expect(readRoutingPick()).toBe('Reasoning');
    localStorage.setItem('tarvik.routing.override', 'Fancy');
    expect(readRoutingPick()).toBeNull();
  });
});

describe('titles', () => {
  it.each([
    ['Новый чат', [user('  Привет  ')], 'Привет'],
    ['Новый чат', [user('x'.repeat(60))], `${'x'.repeat(49)}…`],
    ['Новый чат', [user(`${'a'.repeat(47)}   tail of it`)], `${'a'.repeat(47)}…`],
    ['Новый чат', [user('   ')], 'Новый чат'],
    ['Мой', [user('Привет')], 'Мой'],
  ])('%s with %j', (title, messages, expected) => expect(autoTitle(title, messages)).toBe(expected));
  it('cuts sidebar titles to 30', () => expect(cut('y'.repeat(31), 30)).toBe(`${'y'.repeat(29)}…`));
});

describe('relative time', () => {
  const now = Date.parse('2025-03-20T12:00:00.000Z');
  const ago = (ms: number) => new Date(now - ms).toISOString();
  it.each([
    ['garbage', ''],
    [ago(-5000), 'now'],
    [ago(59_000), 'now'],
    [ago(5 * 60_000), '5m ago'],
    [ago(3 * 3600_000 + 1), '3h ago'],
    [ago(36 * 3600_000), 'yesterday'],
    [ago(6 * 86400_000), '6d ago'],
  ])('%s reads %j', (iso, text) => expect(relativeTime(iso, now)).toBe(text));
  it('shows a short date from a week on', () => expect(relativeTime(ago(10 * 86400_000), now, 'en-US')).toBe('Mar 10'));
});

describe('model list', () => {
  it.each([
    [0, ''],
    [NaN, ''],
    [512, '512 B'],
    [1536, '2 KB'],
    [5 * 1024 * 1024, '5 MB'],
    [5368709120, '5.0 GB'],
  ])('size %d reads %j', (bytes, text) => expect(formatModelSize(bytes)).toBe(text));

  it('cleans and sorts what the server sent', () => {
    expect(parseTags({ models: [{ name: 'b', size: 'x' }, 3, { name: ' ' , modified_at: 't', digest: 'd', size: 7 }, { name: 'A' }] })).toEqual([
      { name: 'A', size: 0, modifiedAt: '', digest: '' },
      { name: 'b', size: 0, modifiedAt: '', digest: '' },
      { name: 'unknown', size: 7, modifiedAt: 't', digest: 'd' },
    ]);
    for (const odd of [null, [], { models: {} }, 'x']) expect(parseTags(odd)).toEqual([]);
    expect([0, 1, 2].map(modelCountText)).toEqual(['0 models installed', '1 model installed', '2 models installed']);
  });
});

describe('routing dialog texts', () => {
  const d = { preferred_model: 'code', fallback_model: 'm', fired: ['a', 'b'], score: 7, threshold: 5, flipped: false, code_parse_signal: false, low_confidence: true };
  it.each([
    [undefined, 'No routing data available.'],
    [{ ...d, code_parse_signal: true }, 'Code was detected, but routing was still uncertain.'],
    [{ ...d, fired: ['code-parse-pending'] }, 'Detected code-edit intent (Russian verb or marker) but no parseable code block was found.'],
    [{ ...d, fired: [] }, 'No strong signals found — default routing was kept.'],
    [d, 'Signals: a, b. Score 7/5.'],
  ])('confidence %#', (decision, text) => expect(confidenceLine(decision)).toBe(text));

  it('scores, prompts and buttons', () => {
    expect(scoreLine(d)).toBe('Score 7/5 · a, b');
    expect(scoreLine({ ...d, fired: [] })).toBe('Score 7/5');
    const answer: ChatMessage = { id: 'a', role: 'assistant', content: '', ts: 2 };
    expect(originalPrompt([answer], 'a')).toBe('...');
    expect(originalPrompt([user('p'.repeat(300)), answer], 'a')).toBe(`${'p'.repeat(279)}…`);
    expect(overrideButtons('Vision', 'Default')).toEqual([
      { mode: 'CodeEdit', label: 'Use CodeEdit', title: 'Use CodeEdit next time' },
      { mode: 'QuickAnswer', label: 'Use QuickAnswer', title: 'Use QuickAnswer next time' },
      { mode: 'Reasoning', label: 'Use Reasoning', title: 'Use Reasoning next time' },
      { mode: 'Default', label: 'Use Default (last pick)', title: 'Use Default next time (also your previous pick)' },
    ]);
  });
});
