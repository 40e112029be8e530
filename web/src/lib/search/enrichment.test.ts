import { describe, expect, it } from 'vitest';
import { needsFreshInformation } from './freshness';
import { searchBlock } from './block';
import type { WebSearchItem, WebSearchResult } from '../types';

describe('needsFreshInformation', () => {
  it.each([
    ['что нового в ядре', true],
    ['Что   нового?', true],
    ['последние новости', true],
    ['новая версия', false],
    ['новый плагин', true],
    ['new version', true],
    ['New API for tabs', true],
    ['версия', false],
    ['новый', false],
    ['новый релиз', true],
    ['новые функции', false],
    ['новый функционал', true],
    ['новый обновлен', true],
    ['в 2025 году', true],
    ['roadmap 2026Q1', true],
    ['итоги 2025', false],
    ['12025 лет', false],
    ['1999 год', false],
    ['docsify', false],
    ['read the docs', true],
    ['doc:', true],
    ['документация', true],
    ['документаци', false],
    ['актуальный курс', true],
    ['релиз', true],
    ['релизы', true],
    ['пререлиз', false],
    ['What happened today?', true],
    ['todays', false],
    ['Сегодня', true],
    ['explain closures', false],
  ])('%s -> %s', (text, expected) => {
    expect(needsFreshInformation(text)).toBe(expected);
  });
});

const item = (i: number): WebSearchItem => ({
  title: `T${i}`,
  url: `https://e.example/${i}`,
  snippet: `s<${i}>`,
  source: 'general',
  site_name: 'Web',
});

function result(items: WebSearchItem[], error: string | null = null): WebSearchResult {
  return { query: 'q', backend: 'ddg-html', total: items.length, items, offline: false, error };
}

describe('searchBlock', () => {
  it('numbers at most five entries and escapes only the query', () => {
    const block = searchBlock('a "b" & <c>', result([1, 2, 3, 4, 5, 6].map(item)));
    const lines = block.split('\n');
    expect(lines[0]).toBe('<search_results query="a &quot;b&quot; &amp; &lt;c>" backend="ddg-html" total="6">');
    expect(lines[1]).toBe('[1] T1 — s<1>');
    expect(lines[2]).toBe('    url: https://e.example/1');
    expect(lines[9]).toBe('[5] T5 — s<5>');
    expect(lines[11]).toBe('</search_results>');
    expect(lines).toHaveLength(12);
  });

  it('says why when nothing was found', () => {
    const none: WebSearchResult = { ...result([], 'все источники недоступны'), backend: 'none', total: 0 };
    expect(searchBlock('q', none)).toBe(
      '<search_results query="q" backend="none" total="0">\n[поиск не дал результатов: все источники недоступны]\n</search_results>',
    );
    expect(searchBlock('q', { ...none, error: null }).split('\n')[1]).toBe('[поиск не дал результатов: offline]');
  });
});

describe('enrich', () => {
  it('searches only messages that ask for fresh information, through the backend', async () => {
    const calls: unknown[] = [];
    const answer: WebSearchResult = { ...result([item(1)]), backend: 'wikipedia' };
    (window as unknown as { webkit: unknown }).webkit = {
      messageHandlers: {
        tarvik: {
          postMessage: async (message: unknown) => {
            calls.push(message);
            return answer;
          },
        },
      },
    };
    try {
      const { enrich } = await import('../llm/enrich');
      expect(await enrich('explain closures')).toBeNull();
      const found = await enrich('  что нового в Svelte 5?  ');
      expect(calls).toEqual([{ command: 'web_search', args: { query: 'что нового в Svelte 5?', limit: 5 } }]);
      expect(found?.searchQuery).toBe('что нового в Svelte 5?');
      expect(found?.searchContext.split('\n')[0]).toBe(
        '<search_results query="что нового в Svelte 5?" backend="wikipedia" total="1">',
      );
    } finally {
      delete (window as unknown as { webkit?: unknown }).webkit;
    }
  });
});
