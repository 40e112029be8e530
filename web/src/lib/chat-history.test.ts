import { describe, expect, it } from 'vitest';
import { autoTitle, cut, type ChatMessage } from './llm/messages';
import { formatModelSize, modelCountText, parseTags } from './llm/models';
import { confidenceLine, originalPrompt, overrideButtons, scoreLine } from './llm/routing';
import { readRoutingPick, writeRoutingPick } from './storage';
import { relativeTime } from './time';

const user = (content: string, id = 'u'): ChatMessage => ({ id, role: 'user', content, ts: 1 });

describe('routing pick', () => {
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
