import { fireEvent, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, onTestFinished } from 'vitest';
import type { WebSearchResult } from '../../lib/types';
import { installFakeShell } from '../../test/fakeShell';
import WebScreen from './WebScreen.svelte';

const field = () => screen.getByRole('textbox');

function answer(over: Partial<WebSearchResult> = {}): WebSearchResult {
  return {
    query: 'rust',
    backend: 'ddg-html',
    total: 2,
    items: [
      { title: 'Rust (язык)', url: 'https://ru.wikipedia.org/wiki/Rust', snippet: 'Язык программирования', source: 'wikipedia', site_name: 'Википедия' },
      { title: 'Rust 1.83', url: 'https://blog.rust-lang.org/1.83', snippet: '', source: 'general', site_name: 'blog.rust-lang.org' },
    ],
    offline: false,
    error: null,
    ...over,
  };
}

describe('web search panel', () => {
  it('shows the count with the backend and one card per result', async () => {
    const shell = installFakeShell({ web_search: () => answer() });
    render(WebScreen);
    expect(field()).toHaveAttribute('placeholder', 'Поиск в интернете: Rust 1.83, что такое SVE…');
    expect(screen.getByRole('button')).toHaveTextContent('🔍 Найти');
    await userEvent.type(field(), 'Rust 1.83{Enter}');
    expect(shell.messages).toEqual([{ command: 'web_search', args: { query: 'Rust 1.83', limit: 8 } }]);

    const count = await screen.findByText(/^Найдено: 2 · источник:/);
    expect(count).toHaveTextContent('Найдено: 2 · источник: ddg-html');
    expect(count.querySelector('code')).toHaveTextContent('ddg-html');
    const cards = screen.getAllByRole('article');
    expect(cards).toHaveLength(2);
    const [wiki, blog] = cards as [HTMLElement, HTMLElement];
    expect(wiki).toHaveTextContent(/^Rust \(язык\) Википедия Язык программирования https:\/\/ru\.wikipedia\.org\/wiki\/Rust$/);
    expect(wiki.querySelector('.site')).toHaveClass('wikipedia');
    expect(blog.querySelector('.site')).toHaveClass('general');
    expect(blog.querySelector('p')).toBeNull();
    expect(screen.getAllByRole('link')[1]).toHaveAttribute('target', '_blank');
  });

  it.each([
    ['total 0', answer({ total: 0, items: [] }), 'Ничего не нашлось.'],
    ['offline without an error', answer({ total: 0, items: [], offline: true, backend: 'none' }), '⚠ web_search оффлайн. Проверь интернет-соединение.'],
  ])('%s: the fixed line and no count', async (_, result, line) => {
    installFakeShell({ web_search: () => result });
    render(WebScreen);
    await userEvent.type(field(), 'x{Enter}');
    expect(await screen.findByText(line)).toBeInTheDocument();
    expect(screen.queryByText(/Найдено/)).toBeNull();
  });

  it('has no pull strip without a touch screen', () => {
    installFakeShell({});
    render(WebScreen);
    expect(screen.queryByTestId('pull-strip')).toBeNull();
  });

  describe('on a touch screen', () => {
    function pull(distance: number) {
      const scroller = screen.getByTestId('pull-strip').parentElement!;
      fireEvent.touchStart(scroller, { touches: [{ clientY: 100 }] });
      fireEvent.touchMove(scroller, { touches: [{ clientY: 100 + distance }] });
      return { scroller, strip: screen.getByTestId('pull-strip') };
    }

    it('pulling 150 px repeats the last query on release; 120 px springs back', async () => {
      // jsdom's navigator has no touch points at all; give it some for this test.
      Object.defineProperty(navigator, 'maxTouchPoints', { value: 5, configurable: true });
      onTestFinished(() => {
        Reflect.deleteProperty(navigator, 'maxTouchPoints');
      });
      const shell = installFakeShell({ web_search: () => answer() });
      render(WebScreen);
      await userEvent.type(field(), 'rust{Enter}');
      await screen.findByText(/^Найдено: 2/);
      await userEvent.clear(field());
      await userEvent.type(field(), 'half-typed');

      let { scroller, strip } = pull(120);
      expect(strip).toHaveStyle({ height: '54px' });
      expect(strip).toHaveTextContent('↓ тяни');
      await fireEvent.touchEnd(scroller);
      expect(strip).toHaveStyle({ height: '0px' });
      expect(shell.commands()).toEqual(['web_search']);

      ({ scroller, strip } = pull(150));
      expect(strip).toHaveStyle({ height: '67.5px' });
      expect(strip).toHaveTextContent('↻ отпусти');
      await fireEvent.touchEnd(scroller);
      expect(strip).toHaveTextContent('⏳');
      expect(shell.messages.map((m) => m.args.query)).toEqual(['rust', 'rust']);
    });
  });
});
