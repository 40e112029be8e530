import { render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import type { FileEntry } from '../../lib/types';
import { installFakeShell } from '../../test/fakeShell';
import { abandonSearch, menuPosition, middleShortened, newBrowserState, parentPath, runSearch, type BrowserCommands } from './browser';
import { T } from './texts';
import FilesScreen from './FilesScreen.svelte';
import { fileKind, formatModified, formatSize, preparePreview, snippet } from '../../lib/file-preview';

const entry = (name: string, over: Partial<FileEntry> = {}): FileEntry => ({
  name,
  path: `/home/u/${name}`,
  is_dir: false,
  is_file: true,
  size: 10,
  modified: null,
  ...over,
});

describe('file browser rules', () => {
  it('finds the parent of a path', () => {
    const cases: Array<[string, string]> = [
      ['C:\\Users', 'C:\\'],
      ['C:\\', 'C:'],
      ['/home/u/', '/home'],
      ['/home', '/'],
      ['/', '/'],
      ['docs', 'docs'],
    ];
    for (const [path, parent] of cases) expect(parentPath(path), path).toBe(parent);
  });

  it('formats sizes, kinds and times', () => {
    const sizes: Array<[number, string]> = [
      [0, '0 Б'],
      [999, '999 Б'],
      [1536, '1.5 КБ'],
      [20480, '20 КБ'],
      [5 * 1024 * 1024, '5.0 МБ'],
      [2 ** 50 * 3, '3072 ТБ'],
    ];
    for (const [bytes, text] of sizes) expect(formatSize(bytes)).toBe(text);
    expect(['a.PNG', 'x.tar.gz', 'Makefile', 'n.svelte', 'm.M4A', '.gitignore'].map(fileKind)).toEqual([
      'image',
      'binary',
      'binary',
      'text',
      'audio',
      'text',
    ]);
    expect(formatModified(null)).toBe('—');
    expect(formatModified(new Date(2026, 11, 14, 11, 5).getTime())).toBe('14.12.26, 11:05');
  });

  it('cuts long text and reports what could not be read', async () => {
    expect(snippet('я'.repeat(12000))).toBe(`${'я'.repeat(5000)}\n\n…[обрезано, всего 12000 символов]`);
    const failing = await preparePreview(entry('notes.md'), {
      readText: () => Promise.reject('Не UTF-8: invalid utf-8 sequence of 1 bytes from index 3'),
      readImage: () => Promise.resolve(null),
    });
    expect(failing.textSnippet).toBe('⚠ не удалось прочитать: Не UTF-8: invalid utf-8 sequence of 1 bytes from index 3');
    expect(failing.caption).toBe('📄 notes.md · 10 Б');
  });

  // The start and the last folders tell two hits apart; the cut goes in the middle.
  it.each([
    ['/home/u/a.txt', 20, '/home/u/a.txt'],
    ['/home/u/project/very/deep/folder/tree/of/documents/2026/report.md', 40, '/home/…/tree/of/documents/2026/report.md'],
    ['/home/u/project/very/deep/folder/tree/of/documents/2026/report.md', 16, '/home/…/report.md'],
    ['C:\\Users\\me\\Documents\\work\\2026\\q1\\plan.docx', 30, 'C:\\Users\\…\\2026\\q1\\plan.docx'],
    ['/a/b/c', 3, '/a/b/c'],
  ])('shortens %s to %i characters in its middle', (path, max, shortened) => {
    expect(middleShortened(path, max)).toBe(shortened);
  });

  it('says when a search stopped at its limit', () => {
    expect(T.found(100, true)).toBe('Найдено: 100+ — показаны первые 100, уточните запрос');
    expect(T.found(7, false)).toBe('Найдено: 7');
  });

  it('keeps the context menu inside the window', () => {
    expect(menuPosition(375, 1075, 380, 1080)).toEqual({ x: 200, y: 1000 });
    expect(menuPosition(20, 30, 380, 1080)).toEqual({ x: 20, y: 30 });
  });

  it('offers to abandon a slow search and ignores its late answer', async () => {
    vi.useFakeTimers();
    try {
      let answer!: (hits: FileEntry[]) => void;
      const commands: BrowserCommands = {
        list: () => Promise.resolve(null),
        search: () => new Promise((resolve) => (answer = (hits) => resolve({ hits, truncated: false }))),
        readText: () => Promise.resolve(null),
        readImage: () => Promise.resolve(null),
      };
      const s = newBrowserState();
      s.path = '/home/u';
      s.searchText = ' report ';
      const running = runSearch(s, commands);
      expect(s.loading).toBe(true);
      expect(s.slowSearch).toBe(false);
      vi.advanceTimersByTime(500);
      expect(s.slowSearch).toBe(true);
      abandonSearch(s);
      expect(s.loading).toBe(false);
      answer([entry('report.txt')]);
      await running;
      expect(s.mode).toBe('list');
      expect(s.hits).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('file browser panel', () => {
  const listing = {
    entries: [entry('src', { is_dir: true, is_file: false, path: '/home/u/src' }), entry('notes.txt', { size: 1536 }), entry('cat.png')],
    truncated: true,
    total: 1500,
  };

  it('lists the home folder, previews text and images, searches and reveals', async () => {
    const shell = installFakeShell({
      home_folder: () => '/home/u',
      list_directory: () => listing,
      read_text_file: () => ({ path: '/home/u/notes.txt', content: 'hello', size: 5, truncated: false }),
      read_image_data_url: () => 'data:image/png;base64,iVBORw0KGgo=',
      search_files: () => ({ hits: [entry('notes.txt')], truncated: false }),
      open_in_explorer: () => null,
    });
    render(FilesScreen);
    await screen.findByText('notes.txt');
    expect(shell.messages.slice(0, 2)).toEqual([
      { command: 'home_folder', args: {} },
      { command: 'list_directory', args: { path: '/home/u' } },
    ]);
    expect(screen.getByText('⚠ Показано 3 из 1500. Сужай диапазон.')).toBeInTheDocument();
    expect(screen.getByText('👈 Кликни по файлу, чтобы увидеть превью.')).toBeInTheDocument();

    await userEvent.click(screen.getByText('notes.txt'));
    expect(await screen.findByText('hello')).toBeInTheDocument();
    await userEvent.click(screen.getByText('cat.png'));
    expect(await screen.findByRole('img', { name: 'cat.png' })).toHaveAttribute('src', 'data:image/png;base64,iVBORw0KGgo=');

    await userEvent.type(screen.getByPlaceholderText('Поиск по имени в /home/u'), 'notes{Enter}');
    await screen.findByText('Найдено: 1');
    expect(shell.messages).toContainEqual({ command: 'search_files', args: { root: '/home/u', query: 'notes', maxResults: 100 } });
    await userEvent.click(screen.getByTitle('К списку'));
    expect(screen.getByPlaceholderText('Поиск по имени в /home/u')).toHaveValue('');

    await userEvent.pointer({ keys: '[MouseRight]', target: screen.getByText('src') });
    const menu = screen.getByRole('menu');
    expect(within(menu).getByText('📂 Открыть')).toBeInTheDocument();
    await userEvent.click(within(menu).getByText('📁 Открыть в проводнике'));
    expect(shell.messages).toContainEqual({ command: 'open_in_explorer', args: { path: '/home/u/src' } });
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
  });

  it('keeps the listing and shows the error when a folder cannot be read', async () => {
    installFakeShell({
      home_folder: () => '/home/u',
      list_directory: (args) => {
        if (args.path === '/home/u') return listing;
        throw 'read_dir(/nope): No such file or directory';
      },
    });
    render(FilesScreen);
    await screen.findByText('notes.txt');
    const field = screen.getByPlaceholderText('Путь…');
    await userEvent.clear(field);
    await userEvent.type(field, '/nope{Enter}');
    expect(await screen.findByRole('alert')).toHaveTextContent('⚠ read_dir(/nope): No such file or directory');
    expect(screen.getByText('notes.txt')).toBeInTheDocument();
  });
});
