// The games list's state and rules, apart from its markup so they can be tested.
import { errorText } from '../../lib/bridge';
import type { GameInfo, LaunchResult } from '../../lib/types';

export const GAMES_TEXTS = {
  loading: '⏳ Парсю лаунчеры…',
  scanning: 'Сканирую Steam / Epic / GOG…',
  filter: (n: number) => `Игр: ${n}. Фильтр…`,
  nothing: (filter: string) => `По «${filter}» ничего не нашлось.`,
  none: 'Игры не найдены. Убедись, что Steam установлен и библиотека просканирована.',
  appid: (appid: string) => `appid ${appid}`,
  noPathTip: 'нет install_path',
  noPath: (name: string) => `У игры «${name}» нет install_path — запуск невозможен.`,
  noProgram: (path: string) => `В ${path} не нашёл .exe`,
  gamesError: (error: string) => `games: ${error}`,
  launchError: (name: string, error: string) => `launch «${name}»: ${error}`,
  launch: '▶',
  launching: '…',
};

const DAY_MS = 86_400_000;

/** Time since the last play in whole days, as the row shows it. */
export function playedAgo(lastPlayed: number, now: number): string {
  const d = Math.floor((now - lastPlayed) / DAY_MS);
  if (d < 1) return 'сегодня';
  if (d < 7) return `${d}д назад`;
  if (d < 30) return `${Math.floor(d / 7)}нед назад`;
  if (d < 365) return `${Math.floor(d / 30)}мес назад`;
  return `${Math.floor(d / 365)}год назад`;
}

export function filterGames(games: GameInfo[], filter: string): GameInfo[] {
  const f = filter.trim().toLowerCase();
  if (f === '') return games;
  return games.filter(
    (g) => g.name.toLowerCase().includes(f) || g.source.toLowerCase().includes(f) || g.appid.includes(f),
  );
}

/** One folder entry as list_directory answers it. */
export interface ListedEntry {
  name: string;
  path: string;
  is_file: boolean;
  is_dir: boolean;
}
export type ListFolder = (path: string) => Promise<ListedEntry[]>;

// A Windows game's .exe, and what starts a native Linux one: GOG's start.sh, an AppImage or an x86_64
// binary.
const PROGRAM = /\.(exe|sh|appimage|x86_64)$/i;

/** The first program file in the install folder, else in one of its first eight sub-folders. */
export async function findGameProgram(installPath: string, list: ListFolder): Promise<string> {
  const fail = () => new Error(GAMES_TEXTS.noProgram(installPath));
  let entries: ListedEntry[];
  try {
    entries = await list(installPath);
  } catch {
    throw fail();
  }
  const program = (items: ListedEntry[]) => items.find((e) => e.is_file && PROGRAM.test(e.name));
  const direct = program(entries);
  if (direct) return direct.path;
  for (const folder of entries.filter((e) => e.is_dir).slice(0, 8)) {
    try {
      const inner = program(await list(folder.path));
      if (inner) return inner.path;
    } catch {
      // a folder that cannot be listed is passed over
    }
  }
  throw fail();
}

export interface GamesCommands {
  listGames(): Promise<GameInfo[]>;
  launchApp(args: { path: string }): Promise<LaunchResult | null>;
  listFolder: ListFolder;
}

export class Games {
  games = $state<GameInfo[] | null>(null);
  filter = $state('');
  launching = $state<string | null>(null);
  error = $state('');

  constructor(private readonly commands: GamesCommands) {}

  get shown(): GameInfo[] {
    return filterGames(this.games ?? [], this.filter);
  }

  async load(): Promise<void> {
    try {
      this.games = await this.commands.listGames();
    } catch (e) {
      this.error = GAMES_TEXTS.gamesError(errorText(e));
    }
  }

  async launch(game: GameInfo): Promise<void> {
    if (this.launching !== null) return;
    if (game.install_path === '') {
      this.error = GAMES_TEXTS.noPath(game.name);
      return;
    }
    this.launching = game.appid;
    this.error = '';
    try {
      // Steam starts its own games by id; the client brings up its window if it is not running.
      const path =
        game.source === 'steam' && game.appid !== ''
          ? `steam://rungameid/${game.appid}`
          : await findGameProgram(game.install_path, this.commands.listFolder);
      await this.commands.launchApp({ path });
    } catch (e) {
      this.error = GAMES_TEXTS.launchError(game.name, errorText(e));
    } finally {
      this.launching = null;
    }
  }
}
