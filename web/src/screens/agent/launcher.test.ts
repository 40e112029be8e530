import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppInfo } from '../../lib/types';
import { Launcher, SEARCH_PAUSE_MS, shortPath, sourceIcon } from './launcher.svelte';

const app = (name: string, path = `/opt/${name}`): AppInfo => ({ name, path, version: '', source: 'folder' });

function setUp(apps: AppInfo[] = []) {
  const findApp = vi.fn(async ({ query }: { query: string }) => apps.filter((a) => a.name.includes(query)));
  const launchApp = vi.fn(async () => ({ pid: 42, kind: 'exe' as const }));
  const launcher = new Launcher({ listInstalledApps: async () => apps, findApp, launchApp });
  return { launcher, findApp, launchApp };
}

describe('launcher', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('searches once the typing pauses, with the trimmed query, and never for a query cleared in time', async () => {
    const { launcher, findApp } = setUp([app('GIMP'), app('Gnome')]);
    launcher.setQuery('G');
    launcher.setQuery('GI ');
    await vi.advanceTimersByTimeAsync(SEARCH_PAUSE_MS - 1);
    expect(findApp).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(findApp).toHaveBeenCalledExactlyOnceWith({ query: 'GI' });
    expect(launcher.rows.map((a) => a.name)).toEqual(['GIMP']);

    launcher.setQuery('x');
    launcher.setQuery('  ');
    await vi.advanceTimersByTimeAsync(SEARCH_PAUSE_MS * 2);
    expect(findApp).toHaveBeenCalledTimes(1);
    expect(launcher.results).toBeNull();
  });

  it('shows the first 50 applications while the query is blank', async () => {
    const { launcher } = setUp(Array.from({ length: 60 }, (_, i) => app(`app${i}`)));
    await launcher.load();
    expect(launcher.rows).toHaveLength(50);
  });

  it('drops an answer to a query the user has since changed', async () => {
    let answer: (apps: AppInfo[]) => void = () => {};
    const findApp = vi.fn(() => new Promise<AppInfo[]>((resolve) => (answer = resolve)));
    const launcher = new Launcher({ listInstalledApps: async () => [], findApp, launchApp: vi.fn() });
    launcher.setQuery('old');
    await vi.advanceTimersByTimeAsync(SEARCH_PAUSE_MS);
    launcher.setQuery('');
    answer([app('Old')]);
    await vi.runAllTimersAsync();
    expect(launcher.results).toBeNull();
  });

  it('launches one program at a time and reports errors with their prefix', async () => {
    const { launcher, launchApp } = setUp();
    const first = launcher.launch(app('A'));
    await launcher.launch(app('B'));
    await first;
    expect(launchApp).toHaveBeenCalledExactlyOnceWith({ path: '/opt/A' });
    expect(launcher.lastLaunch).toEqual({ name: 'A', result: { pid: 42, kind: 'exe' } });

    launchApp.mockRejectedValueOnce(new Error('Файл не найден: /opt/B'));
    await launcher.launch(app('B'));
    expect(launcher.error).toBe('launch: Файл не найден: /opt/B');

    const failing = new Launcher({
      listInstalledApps: () => Promise.reject('join: gone'),
      findApp: () => Promise.reject('join: gone'),
      launchApp,
    });
    await failing.load();
    expect(failing.error).toBe('apps: join: gone');
    failing.setQuery('a');
    await vi.runAllTimersAsync();
    expect(failing.error).toBe('find: join: gone');
  });
});

describe('launcher rows', () => {
  it('shortens long paths to their last 48 characters and picks source icons', () => {
    expect(shortPath('/opt/short')).toBe('/opt/short');
    const long = '/opt/' + 'x'.repeat(60);
    expect(shortPath(long)).toBe('…' + long.slice(-48));
    expect(Array.from(shortPath(long))).toHaveLength(49);
    expect(['registry', 'package', 'lnk', 'folder', 'other'].map(sourceIcon)).toEqual(['📦', '🧩', '🔗', '📁', '•']);
  });
});
