import { describe, expect, it } from 'vitest';
import { IncrementalMarkdown, renderMarkdown } from './render';

function dom(html: string): HTMLElement {
  const div = document.createElement('div');
  div.innerHTML = html;
  return div;
}

describe('rendering', () => {
  it('knows the GitHub extensions: tables, strikethrough, task lists, autolinks', () => {
    const root = dom(renderMarkdown('| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~\n\n- [x] done\n- [ ] open\n\nsee https://example.org now'));
    expect([...root.querySelectorAll('td')].map((td) => td.textContent)).toEqual(['1', '2']);
    expect(root.querySelector('del')?.textContent).toBe('gone');
    expect([...root.querySelectorAll('input')].map((i) => [i.type, i.checked, i.disabled])).toEqual([
      ['checkbox', true, true],
      ['checkbox', false, true],
    ]);
    expect(root.querySelector('a')?.getAttribute('href')).toBe('https://example.org');
  });

  it('gives fenced code with text a copy button, blank code and inline code none', () => {
    const root = dom(renderMarkdown('```py\nprint(1)\n```\n\n```\n\n  \n```\n\nand `inline`'));
    const blocks = root.querySelectorAll('.code-block');
    expect(blocks).toHaveLength(2);
    expect(blocks[0]!.querySelector('button')?.getAttribute('aria-label')).toBe('Copy code');
    expect(blocks[0]!.querySelector('code')?.className).toBe('language-py');
    expect(blocks[1]!.querySelector('button')).toBeNull();
    expect(root.querySelectorAll('button')).toHaveLength(1);
  });

  it.each([
    ['raw HTML', '<b onmouseover="x()">bold</b>', (r: HTMLElement) => r.querySelector('b') === null && r.textContent!.includes('<b onmouseover')],
    ['javascript link', '[a](javascript:alert(1))', (r: HTMLElement) => r.querySelector('a[href]') === null],
    ['vbscript link', '[a](vbscript:msgbox)', (r: HTMLElement) => r.querySelector('a[href]') === null],
    ['data link', '[a](data:text/html,hi)', (r: HTMLElement) => r.querySelector('a[href]') === null],
    ['outside image', '![t](https://tracker.example/p.png)', (r: HTMLElement) => r.querySelector('img') === null],
    ['svg image', '![t](data:image/svg+xml;base64,PHN2Zz4=)', (r: HTMLElement) => r.querySelector('img') === null],
    ['inline image', '![t](data:image/png;base64,iVBORw0KGgo=)', (r: HTMLElement) => r.querySelector('img')?.getAttribute('src') === 'data:image/png;base64,iVBORw0KGgo='],
    ['mail link', '[m](mailto:a@b.c)', (r: HTMLElement) => r.querySelector('a')?.getAttribute('href') === 'mailto:a@b.c'],
  ])('%s comes out safe', (_name, text, check) => {
    expect(check(dom(renderMarkdown(text)))).toBe(true);
  });
});

describe('incremental rendering', () => {
  const answer = [
    '# Title',
    'A paragraph with **bold** and a [link](https://example.org).',
    '- one\n- two\n  continued',
    '```ts\nconst x = 1;\n\nconst y = 2;\n```',
    '| h |\n|---|\n| c |',
    '> quote',
    'Last line.',
  ].join('\n\n');

  it.each([1, 3, 17])('in fragments of %i characters ends as the whole render does', (size) => {
    const inc = new IncrementalMarkdown();
    for (let i = size; i < answer.length + size; i += size) inc.update(answer.slice(0, i));
    const html = inc.blocks.map((b) => inc.html(b)).join('') + inc.tail;
    expect(dom(html).innerHTML.replace(/\n/g, '')).toBe(dom(renderMarkdown(answer)).innerHTML.replace(/\n/g, ''));
    // The early blocks were finished and kept, not re-rendered to the end.
    expect(inc.blocks.length).toBeGreaterThan(3);
  });

  // Blocks that a blank line does not end, followed by lines that would look like a new start.
  const tricky = [
    'Intro paragraph.',
    '1. first\n\n2. second, the same loose list\n\n   Still the second item.',
    'After the list.',
    '- bullet\n\n- bullet of the same list',
    '```md\nfenced\n\nLooks like a paragraph\n\n# and a heading\n```',
    '~~~~\nlonger fence\n\n```\n\nStill code\n~~~~',
    '    indented code\n\n    more of it',
    'Абзац по-русски.',
    '# Heading',
    '> quote\n\n> another quote',
    '| a | b |\n|---|---|\n| 1 | 2 |',
    '<!-- a comment\n\nSpanning blank lines -->',
    'The end.',
  ].join('\n\n');

  it('cuts a backlog into blocks without the lexer where nothing before or after changes', () => {
    const inc = new IncrementalMarkdown();
    let guard = 0;
    // A budget this small makes every update of the backlog a cut of its own.
    do inc.update(tricky, 20);
    while (inc.behind && guard++ < 100);
    const html = inc.blocks.map((b) => inc.html(b)).join('') + inc.tail;
    expect(dom(html).innerHTML.replace(/\n/g, '')).toBe(dom(renderMarkdown(tricky)).innerHTML.replace(/\n/g, ''));
    expect(inc.blocks.length).toBeGreaterThan(6);
  });

  it('keeps finished blocks as they are and starts over on a text that does not extend', () => {
    const inc = new IncrementalMarkdown();
    inc.update('first\n\nsecond');
    const kept = inc.blocks[0];
    inc.update('first\n\nsecond and more');
    expect(inc.blocks[0]).toBe(kept);
    inc.update('другое');
    expect(inc.blocks).toHaveLength(0);
    expect(inc.tail).toContain('другое');
  });
});
