import { act, fireEvent, render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import App from './App.svelte';
import { createShell, Shell } from './lib/shell.svelte';
import type { ProbeResult } from './lib/status';
import { createThemeController } from './lib/theme';
import { emit, installFakeShell } from './test/fakeShell';
import { FIRST_OPEN } from './test/chunks';
import { setViewportWidth } from './test/viewport';

// The Habr screen's chunk arrives only when a test lets it.
const habrChunk = vi.hoisted(() => {
  let arrive = () => {};
  const arrived = new Promise<void>((resolve) => (arrive = resolve));
  return { arrived, arrive };
});
vi.mock('./screens/habr/HabrScreen.svelte', async (original) => {
  await habrChunk.arrived;
  return original();
});

function completeTourBeforehand() {
  localStorage.setItem('tarvik.onboarding.completed.v1', 'true');
}

function start() {
  const theme = createThemeController({ root: document.documentElement, matchMedia: window.matchMedia });
  const shell = createShell(theme);
  const view = render(App, { props: { shell } });
  return { shell, ...view };
}

async function event(name: string, payload: unknown = null) {
  await act(() => emit(name, payload));
}

const pill = () => screen.getByRole('status');
const banner = () => screen.queryByRole('alert');
const activeTab = () => screen.getByRole('navigation', { name: 'Разделы' }).querySelector('[aria-current="page"]');

describe('header', () => {
  it('shows icon, title, pill and a hide button that calls cmd_hide', async () => {
    completeTourBeforehand();
    const shell = installFakeShell({ cmd_hide: () => null });
    start();
    const header = screen.getByRole('banner');
    const icon = header.querySelector('img')!;
    expect(icon).toHaveAttribute('src', '/icons/icon.png');
    expect([icon.width, icon.height]).toEqual([18, 18]);
    expect(within(header).getByText('Tarvik')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Свернуть в трей' }));
    expect(screen.getByRole('button', { name: 'Свернуть в трей' })).toHaveAttribute('title', 'Свернуть в трей');
    // The chat screen behind the header asks for the autostart state on its own.
    expect(shell.commands().filter((c) => c !== 'get_autostart' && c !== 'model_server_status')).toEqual(['cmd_hide']);
  });

  it('moves the window from icon, title, spacer and header, not from the pill or the button', async () => {
    completeTourBeforehand();
    const shell = installFakeShell({ start_drag: () => null, cmd_hide: () => null });
    start();
    const header = screen.getByRole('banner');
    const press = (el: Element, button = 0) => fireEvent.mouseDown(el, { button });

    for (const el of [header, header.querySelector('img')!, within(header).getByText('Tarvik'), header.querySelector('.spacer')!]) {
      await press(el);
    }
    await press(pill());
    await press(pill().querySelector('.dot')!);
    await press(screen.getByRole('button', { name: 'Свернуть в трей' }));
    await press(header, 2);
    expect(shell.commands().filter((c) => c !== 'get_autostart' && c !== 'model_server_status')).toEqual(['start_drag', 'start_drag', 'start_drag', 'start_drag']);

    // In the narrow layout the header is not a drag handle.
    await act(() => setViewportWidth(380));
    shell.messages.length = 0;
    await press(header);
    await press(within(header).getByText('Tarvik'));
    expect(shell.commands()).toEqual([]);
    expect(header.querySelectorAll('[data-drag-region]')).toHaveLength(0);
  });
});

describe('model server status', () => {
  it('reads pending with no banner until an event arrives', () => {
    completeTourBeforehand();
    start();
    expect(pill()).toHaveTextContent('Ollama…');
    expect(pill()).toHaveAttribute('aria-label', 'Сервер моделей: Ollama…');
    expect(banner()).toBeNull();
  });

  // A reloaded page never hears the supervisor's event again: it asks for the outcome instead.
  it.each([
    ['ok', { state: 'ok', message: '' }, 'Ollama OK', 'Сервер моделей: Ollama OK', false],
    ['err', { state: 'err', message: 'spawn failed: No such file' }, 'Ollama error', 'Сервер моделей: Ollama error — spawn failed: No such file', true],
    ['pending', { state: 'pending', message: '' }, 'Ollama…', 'Сервер моделей: Ollama…', false],
  ])('takes the supervisor\'s last outcome at load: %s', async (_, outcome, text, label, withBanner) => {
    completeTourBeforehand();
    installFakeShell({ model_server_status: () => outcome, get_autostart: () => false });
    start();
    await vi.waitFor(() => expect(pill()).toHaveTextContent(text));
    expect(pill()).toHaveAttribute('aria-label', label);
    expect(banner() !== null).toBe(withBanner);
  });

  it('keeps an event that came before the outcome it asked for', async () => {
    completeTourBeforehand();
    let answer: (v: unknown) => void = () => {};
    installFakeShell({ model_server_status: () => new Promise((r) => (answer = r)), get_autostart: () => false });
    start();
    await event('ollama-ready');
    answer({ state: 'err', message: 'old news' });
    await new Promise((r) => setTimeout(r, 0));
    expect(pill()).toHaveTextContent('Ollama OK');
  });

  it('shows a failure in the pill and the banner, and a new failure re-opens a closed banner', async () => {
    completeTourBeforehand();
    start();
    await event('ollama-failed', 'ollama did not answer within 20 s');
    expect(pill()).toHaveTextContent('Ollama error');
    expect(pill()).toHaveAttribute('title', 'ollama did not answer within 20 s');
    const alert = banner()!;
    expect(alert).toHaveTextContent(
      'Ollama не поднялась. Можешь запустить вручную: ollama serve. Чат будет работать, когда ollama станет доступна.',
    );
    expect(within(alert).getByText('Ollama не поднялась.').tagName).toBe('STRONG');
    expect(within(alert).getByText('ollama serve').tagName).toBe('CODE');
    expect(within(alert).getByText('ollama did not answer within 20 s')).toHaveAttribute(
      'title',
      'ollama did not answer within 20 s',
    );

    const close = within(alert).getByRole('button', { name: 'Закрыть уведомление' });
    expect(close).toHaveAttribute('title', 'Закрыть');
    expect(close).toHaveTextContent('✕');
    await userEvent.click(close);
    expect(banner()).toBeNull();
    expect(pill()).toHaveTextContent('Ollama error');

    await event('ollama-failed', 'spawn ollama: not found');
    expect(banner()).toHaveTextContent('spawn ollama: not found');

    await event('ollama-ready');
    expect(banner()).toBeNull();
    expect(pill()).toHaveTextContent('Ollama OK');
  });

  it('"Повторить" asks the server itself; the header and banner follow the answer', async () => {
    const answers: ProbeResult[] = [{ ok: false, msg: 'still down' }, { ok: true }];
    const probe = vi.fn(async () => answers.shift()!);
    const theme = createThemeController({ root: document.documentElement, matchMedia: window.matchMedia });
    render(App, { props: { shell: new Shell(theme, { tourVisible: false, probe }) } });
    await event('ollama-failed', 'spawn failed');
    await userEvent.click(within(banner()!).getByRole('button', { name: 'Повторить' }));
    expect(probe).toHaveBeenCalledTimes(1);
    expect(pill()).toHaveTextContent('Ollama error');
    expect(banner()).toHaveTextContent('spawn failed');
    await userEvent.click(within(banner()!).getByRole('button', { name: 'Повторить' }));
    await vi.waitFor(() => expect(banner()).toBeNull());
    expect(pill()).toHaveTextContent('Ollama OK');
  });

  it('leaves out the detail line and the pill tooltip for an empty failure message', async () => {
    completeTourBeforehand();
    start();
    await event('ollama-failed', '');
    expect(banner()!.querySelector('.detail')).toBeNull();
    expect(pill()).toHaveAttribute('title', '');
  });
});

describe('navigation', () => {
  it('keeps exactly one screen and builds it afresh when it comes back', async () => {
    completeTourBeforehand();
    start();
    await userEvent.click(screen.getByRole('button', { name: 'Запустить' }));
    expect(await screen.findByRole('navigation', { name: 'Инструменты' }, FIRST_OPEN)).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: /Игры/ }));
    expect(screen.getByRole('region', { name: 'Игры' })).toBeInTheDocument();

    await userEvent.click(screen.getByRole('button', { name: '📁 Файлы' }));
    expect(await screen.findByRole('region', { name: 'Файлы' }, FIRST_OPEN)).toBeInTheDocument();
    expect(screen.getAllByRole('region')).toHaveLength(1);

    // The agent screen's sub-tab was part of the discarded screen.
    await userEvent.click(screen.getByRole('button', { name: 'Запустить' }));
    const sub = screen.getByRole('navigation', { name: 'Инструменты' });
    expect(sub.querySelector('[aria-current="page"]')).toHaveTextContent('Запустить');
    expect(within(sub).getAllByRole('button').map((b) => b.textContent?.trim())).toEqual([
      '🚀 Запустить',
      '🎮 Игры',
      '⚙️ Система',
      '🎬 YouTube',
    ]);
  });

  it('keeps the screen before on view until a screen opened the first time has arrived', async () => {
    completeTourBeforehand();
    start();
    const composer = screen.getByRole('textbox');
    await userEvent.click(screen.getByRole('button', { name: /Habr/ }));
    expect(activeTab()).toHaveTextContent('Habr');
    expect(composer).toBeInTheDocument();
    expect(screen.queryByRole('region', { name: 'Habr' })).toBeNull();

    habrChunk.arrive();
    expect(await screen.findByRole('region', { name: 'Habr' }, FIRST_OPEN)).toBeInTheDocument();
    expect(composer).not.toBeInTheDocument();
  });

  it('opens settings when the tray asks', async () => {
    completeTourBeforehand();
    start();
    expect(activeTab()).toHaveTextContent('💬 Чат');
    await event('tray-open-settings');
    expect(activeTab()).toHaveTextContent('Настройки');
    expect(await screen.findByRole('region', { name: 'Настройки' }, FIRST_OPEN)).toBeInTheDocument();
  });

  it('swaps the tab row for the bottom bar across 767/768 px without losing the tab', async () => {
    completeTourBeforehand();
    setViewportWidth(768);
    start();
    const labels = () =>
      within(screen.getByRole('navigation', { name: 'Разделы' }))
        .getAllByRole('button')
        .map((b) => b.textContent?.replace(/\s+/g, ' ').trim());

    expect(labels()).toEqual(['💬 Чат', 'Запустить', '📁 Файлы', '🔍 Habr', '🌐 Web', 'Настройки']);
    await userEvent.click(screen.getByRole('button', { name: '🌐 Web' }));

    await act(() => setViewportWidth(767));
    expect(screen.getByRole('navigation', { name: 'Разделы' })).toHaveClass('bottom-nav');
    expect(labels()).toEqual(['💬 Чат', '▶️ Запустить', '📁 Файлы', '🔍 Habr', '🌐 Web', '⚙ Настройки']);
    expect(activeTab()).toHaveTextContent('Web');
    expect(await screen.findByRole('region', { name: 'Web' }, FIRST_OPEN)).toBeInTheDocument();

    await userEvent.click(screen.getByRole('button', { name: /Habr/ }));
    await act(() => setViewportWidth(1200));
    expect(screen.getByRole('navigation', { name: 'Разделы' })).toHaveClass('tabs');
    expect(activeTab()).toHaveTextContent('🔍 Habr');
  });
});

describe('theme at start', () => {
  it('marks the document dark even when storage holds another value', () => {
    completeTourBeforehand();
    localStorage.setItem('tarvik.theme', 'light');
    document.documentElement.className = '';
    start();
    expect(document.documentElement).toHaveClass('dark');
  });
});
