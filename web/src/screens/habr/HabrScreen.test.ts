import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import type { HabrSearchResult } from '../../lib/types';
import { installFakeShell } from '../../test/fakeShell';
import HabrScreen from './HabrScreen.svelte';

const field = () => screen.getByRole('textbox');
const button = () => screen.getByRole('button');

function answer(over: Partial<HabrSearchResult> = {}): HabrSearchResult {
  return {
    query: 'rust',
    total: 42,
    items: [
      { title: 'Rust в проде', url: 'https://habr.com/ru/articles/1/', author: 'ferris', time: '2 часа назад', snippet: 'Опыт команды' },
      { title: 'Без автора', url: 'https://habr.com/ru/articles/2/', author: '', time: '', snippet: '' },
    ],
    offline: false,
    error: null,
    ...over,
  };
}

describe('Habr panel', () => {
  it('searches the trimmed query, locks the form meanwhile and shows the articles', async () => {
    let release!: (r: HabrSearchResult) => void;
    const shell = installFakeShell({ search_habr: () => new Promise((r) => (release = r)) });
    render(HabrScreen);
    expect(field()).toHaveFocus();
    expect(field()).toHaveAttribute('placeholder', 'Поиск по Habr: rust, docker, llm…');
    expect(button()).toBeDisabled();

    await userEvent.type(field(), '  rust {Enter}');
    expect(shell.messages).toEqual([{ command: 'search_habr', args: { query: 'rust', limit: 15 } }]);
    expect(button()).toHaveTextContent('…');
    expect(button()).toBeDisabled();
    expect(field()).toBeDisabled();

    release(answer());
    // Two of 42 came back: the line says how many are shown.
    expect(await screen.findByText('показано 2 из 42')).toBeInTheDocument();
    expect(button()).toHaveTextContent('Найти');
    const links = screen.getAllByRole('link');
    expect(links.map((a) => [a.textContent, a.getAttribute('href')])).toEqual([
      ['Rust в проде', 'https://habr.com/ru/articles/1/'],
      ['Без автора', 'https://habr.com/ru/articles/2/'],
    ]);
    for (const a of links) {
      expect(a).toHaveAttribute('target', '_blank');
      expect(a).toHaveAttribute('rel', 'noopener noreferrer');
    }
    const [first, second] = screen.getAllByRole('article');
    expect(first).toHaveTextContent(/^Rust в проде 👤 ferris 🕒 2 часа назад Опыт команды$/);
    expect(second).toHaveTextContent(/^Без автора$/);
  });

  it.each([
    [
      'an error wins over the offline flag',
      answer({ items: [], total: 0, offline: true, error: 'zeze-ridudo returned 502 Bad Gateway' }),
      '⚠ zeze-ridudo returned 502 Bad Gateway',
    ],
    [
      'offline without an error shows how to start the service',
      answer({ items: [], total: 0, offline: true }),
      '⚠ zeze-ridudo оффлайн. Запусти:cd ../zeze-ridudo && npm run dev',
    ],
  ])('%s', async (_, result, line) => {
    installFakeShell({ search_habr: () => result });
    const { container } = render(HabrScreen);
    await userEvent.type(field(), 'rust{Enter}');
    const notice = await screen.findByText((_, el) => el?.classList.contains('line') ?? false);
    expect(notice.textContent?.trim()).toBe(line);
    expect(container.querySelectorAll('.line')).toHaveLength(1);
    expect(screen.queryByText('Ничего не нашлось.')).toBeNull();
  });

  it('a count that matches what is shown reads "Найдено", and ISO times are written as dates', async () => {
    const items = answer().items.map((item, i) => ({ ...item, time: i === 0 ? '2024-05-01T10:30:00.000Z' : '' }));
    installFakeShell({ search_habr: () => answer({ total: 2, items }) });
    render(HabrScreen);
    await userEvent.type(field(), 'rust{Enter}');
    expect(await screen.findByText('Найдено: 2')).toBeInTheDocument();
    const time = screen.getByText(/^🕒 /).textContent!;
    expect(time).not.toContain('2024-05-01T');
    expect(time).toContain('2024');
  });

  it('a failed command shows its text and the panel stays usable', async () => {
    let fail = true;
    installFakeShell({
      search_habr: () => {
        if (fail) throw 'error sending request';
        return answer();
      },
    });
    render(HabrScreen);
    await userEvent.type(field(), 'rust{Enter}');
    expect(await screen.findByRole('alert')).toHaveTextContent('⚠ error sending request');
    fail = false;
    await userEvent.click(button());
    expect(await screen.findByText('показано 2 из 42')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
