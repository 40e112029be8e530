import { describe, expect, it, vi } from 'vitest';
import type { GameInfo } from '../../lib/types';
import { Games, filterGames, findGameProgram, playedAgo, type ListedEntry } from './games.svelte';

const DAY = 86_400_000;
const game = (name: string, extra: Partial<GameInfo> = {}): GameInfo => ({
  name,
  source: 'steam',
  appid: '10',
  install_path: '/games/' + name,
  last_played: 0,
  ...extra,
});
const file = (path: string): ListedEntry => ({ name: path.split('/').pop()!, path, is_file: true, is_dir: false });
const dir = (path: string): ListedEntry => ({ name: path.split('/').pop()!, path, is_file: false, is_dir: true });

describe('games', () => {
  it('tells the time since the last play in days, weeks, months and years', () => {
    const now = 1_000 * DAY;
    const cases: Array<[number, string]> = [
      [0.5, 'сегодня'],
      [1, '1д назад'],
      [6, '6д назад'],
      [7, '1нед назад'],
      [29, '4нед назад'],
      [30, '1мес назад'],
      [364, '12мес назад'],
      [365, '1год назад'],
      [800, '2год назад'],
    ];
    for (const [days, text] of cases) expect(playedAgo(now - days * DAY, now)).toBe(text);
  });

  it('filters by name or source ignoring case, and by appid', () => {
    const games = [game('Portal', { appid: '400' }), game('Witcher', { source: 'gog', appid: '1207' })];
    expect(filterGames(games, ' POR ').map((g) => g.name)).toEqual(['Portal']);
    expect(filterGames(games, 'GOG').map((g) => g.name)).toEqual(['Witcher']);
    expect(filterGames(games, '120').map((g) => g.name)).toEqual(['Witcher']);
    expect(filterGames(games, '  ')).toHaveLength(2);
  });

  it('finds a program in the install folder or one folder down, not two', async () => {
    const tree: Record<string, ListedEntry[]> = {
      '/g/a': [file('/g/a/readme.txt'), file('/g/a/start.sh')],
      '/g/b': [dir('/g/b/locked'), dir('/g/b/bin')],
      '/g/b/bin': [file('/g/b/bin/Game.EXE')],
      '/g/c': [dir('/g/c/x')],
      '/g/c/x': [dir('/g/c/x/y')],
      '/g/c/x/y': [file('/g/c/x/y/deep.exe')],
    };
    const list = async (path: string): Promise<ListedEntry[]> => {
      const entries = tree[path];
      if (!entries) throw new Error('cannot list');
      return entries;
    };
    await expect(findGameProgram('/g/a', list)).resolves.toBe('/g/a/start.sh');
    await expect(findGameProgram('/g/b', list)).resolves.toBe('/g/b/bin/Game.EXE');
    await expect(findGameProgram('/g/c', list)).rejects.toThrow('В /g/c не нашёл .exe');
    await expect(findGameProgram('/missing', list)).rejects.toThrow('В /missing не нашёл .exe');
  });

  it('starts Steam games by id and others by their program, refusing games without a folder', async () => {
    const launchApp = vi.fn(async () => ({ pid: null, kind: 'shell-url' as const }));
    const games = new Games({
      listGames: async () => [],
      launchApp,
      listFolder: async () => [file('/games/W/start.sh')],
    });
    await games.launch(game('Portal', { appid: '400' }));
    await games.launch(game('W', { source: 'gog', install_path: '/games/W' }));
    expect(launchApp.mock.calls).toEqual([[{ path: 'steam://rungameid/400' }], [{ path: '/games/W/start.sh' }]]);

    await games.launch(game('Half', { install_path: '' }));
    expect(games.error).toBe('У игры «Half» нет install_path — запуск невозможен.');
    expect(launchApp).toHaveBeenCalledTimes(2);

    launchApp.mockRejectedValueOnce('start: no handler');
    await games.launch(game('Portal'));
    expect(games.error).toBe('launch «Portal»: start: no handler');

    const failing = new Games({ listGames: () => Promise.reject('join: x'), launchApp, listFolder: async () => [] });
    await failing.load();
    expect(failing.error).toBe('games: join: x');
    expect(failing.games).toBeNull();
  });
});
