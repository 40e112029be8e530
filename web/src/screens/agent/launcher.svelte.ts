// The application launcher's state and rules, apart from its markup so they can be tested.
import { errorText } from '../../lib/bridge';
import type { AppInfo, LaunchResult } from '../../lib/types';

export const SEARCH_PAUSE_MS = 220;
export const UNFILTERED_ROWS = 50;

export const LAUNCHER_TEXTS = {
  placeholder: (count: number) => `Поиск среди ${count} приложений…`,
  searching: '…',
  nothing: (query: string) => `По «${query}» ничего не нашлось.`,
  empty: 'Список пуст. Скан может занять 10-20 сек в первый раз.',
  firstRows: (n: number, total: number) => `Показаны первые ${n} из ${total}. Введите запрос для поиска.`,
  started: ' запущено',
  pid: (pid: number) => ` (pid=${pid})`,
  launch: '▶',
  launching: '…',
  appsError: (error: string) => `apps: ${error}`,
  findError: (error: string) => `find: ${error}`,
  launchError: (error: string) => `launch: ${error}`,
};

const SOURCE_ICONS: Record<string, string> = { registry: '📦', package: '🧩', lnk: '🔗', folder: '📁' };

export function sourceIcon(source: string): string {
  return SOURCE_ICONS[source] ?? '•';
}

/** At most 50 characters: "…" and the last 48 when longer. */
export function shortPath(path: string): string {
  const chars = Array.from(path);
  return chars.length > 50 ? '…' + chars.slice(-48).join('') : path;
}

export interface LauncherCommands {
  listInstalledApps(): Promise<AppInfo[]>;
  findApp(args: { query: string }): Promise<AppInfo[]>;
  launchApp(args: { path: string }): Promise<LaunchResult | null>;
}

export class Launcher {
  apps = $state<AppInfo[]>([]);
  query = $state('');
  results = $state<AppInfo[] | null>(null);
  searching = $state(false);
  launching = $state<string | null>(null);
  lastLaunch = $state<{ name: string; result: LaunchResult | null } | null>(null);
  error = $state('');

  #timer: ReturnType<typeof setTimeout> | undefined;
  #search = 0;

  constructor(private readonly commands: LauncherCommands) {}

  async load(): Promise<void> {
    try {
      this.apps = await this.commands.listInstalledApps();
    } catch (e) {
      this.error = LAUNCHER_TEXTS.appsError(errorText(e));
    }
  }

  /** Rows shown: the first 50 applications while the query is blank, else the last search's answer. */
  get rows(): AppInfo[] {
    return this.results ?? this.apps.slice(0, UNFILTERED_ROWS);
  }

  setQuery(query: string): void {
    this.query = query;
    clearTimeout(this.#timer);
    if (query.trim() === '') {
      this.#search++;
      this.results = null;
      this.searching = false;
      return;
    }
    this.#timer = setTimeout(() => void this.#find(query.trim()), SEARCH_PAUSE_MS);
  }

  async #find(query: string): Promise<void> {
    const ticket = ++this.#search;
    this.searching = true;
    try {
      const found = await this.commands.findApp({ query });
      // An answer to a query the user has since changed is dropped.
      if (ticket === this.#search) this.results = found;
    } catch (e) {
      if (ticket === this.#search) this.error = LAUNCHER_TEXTS.findError(errorText(e));
    } finally {
      if (ticket === this.#search) this.searching = false;
    }
  }

  async launch(app: AppInfo): Promise<void> {
    if (this.launching !== null) return;
    this.launching = app.path;
    this.error = '';
    try {
      const result = await this.commands.launchApp({ path: app.path });
      this.lastLaunch = { name: app.name, result };
    } catch (e) {
      this.error = LAUNCHER_TEXTS.launchError(errorText(e));
    } finally {
      this.launching = null;
    }
  }

  dispose(): void {
    clearTimeout(this.#timer);
  }
}
