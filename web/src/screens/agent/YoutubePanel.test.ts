import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import type { YoutubeLatestResult } from '../../lib/types';
import { installFakeShell } from '../../test/fakeShell';
import YoutubePanel from './YoutubePanel.svelte';

const HINT = 'RSS YouTube: без API-ключей, до 15 последних видео. Если имя не резолвится — вставь URL.';
const field = () => screen.getByRole('textbox');

function answer(over: Partial<YoutubeLatestResult> = {}): YoutubeLatestResult {
  return {
    query: '@channel',
    channel_id: 'UCabc123',
    videos: [
      {
        title: 'Новое видео',
        url: 'https://www.youtube.com/watch?v=abc',
        channel: 'Канал Ферриса',
        published: '2024-03-05T23:30:00-02:00',
        thumbnail: 'https://i.ytimg.com/vi/abc/hqdefault.jpg',
      },
    ],
    error: null,
    ...over,
  };
}

describe('YouTube panel', () => {
  it('asks for ten videos and shows them with the channel and the UTC date', async () => {
    const shell = installFakeShell({ youtube_latest: () => answer() });
    render(YoutubePanel);
    expect(field()).toHaveFocus();
    expect(field()).toHaveAttribute('placeholder', 'Канал: "листобор", "@vizezuzizida" или URL…');
    expect(screen.getByText(HINT)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Найти' })).toBeDisabled();

    await userEvent.type(field(), ' @channel {Enter}');
    expect(shell.messages).toEqual([{ command: 'youtube_latest', args: { query: '@channel', max: 10 } }]);
    const card = await screen.findByRole('article');
    expect(card).toHaveTextContent(/^Новое видео Канал Ферриса 🕒 2024-03-06$/);
    expect(screen.getByRole('link')).toHaveAttribute('href', 'https://www.youtube.com/watch?v=abc');
    expect(screen.getByText('UCabc123').tagName).toBe('CODE');
    expect(screen.getByText(/^Канал:/)).toHaveTextContent('Канал: UCabc123');
    expect(card.querySelector('img')).toBeNull();
  });

  it.each([
    [
      'an error with a channel id shows only the error',
      answer({ videos: [], error: 'Канал UCabc123 не отдаёт RSS (YouTube вернул HTML).' }),
      '⚠ Канал UCabc123 не отдаёт RSS (YouTube вернул HTML).',
      false,
    ],
    ['no videos and no error', answer({ videos: [] }), 'Видео не нашлись.', true],
  ])('%s', async (_, result, line, channelShown) => {
    installFakeShell({ youtube_latest: () => result });
    render(YoutubePanel);
    await userEvent.type(field(), 'x{Enter}');
    expect(await screen.findByText(line)).toBeInTheDocument();
    expect(screen.queryByText('UCabc123') !== null).toBe(channelShown);
    expect(screen.getByText(HINT)).toBeInTheDocument();
  });
});
