import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import App from '../../App.svelte';
import { createPullTracker, ModelAdminError } from '../../lib/llm/manage';
import { createShell } from '../../lib/shell.svelte';
import { createThemeController } from '../../lib/theme';
import type { HardwareProfile } from '../../lib/types';
import { FIRST_OPEN } from '../../test/chunks';
import { installFakeShell } from '../../test/fakeShell';
import { hardwareRows, memoryGb, recommendedModels, type PageProbe } from './hardware';
import SettingsScreen from './SettingsScreen.svelte';

const PROBE: PageProbe = {
  cores: 4,
  memoryGb: 8,
  platform: 'Linux x86_64',
  os: 'Linux',
  screen: { width: 1920, height: 1080, ratio: 1 },
};

function profile(change: (p: HardwareProfile) => void = () => {}): HardwareProfile {
  const p: HardwareProfile = {
    os: { name: 'Debian GNU/Linux', version: '12 (6.1.0)', kernel: '6.1.0', arch: 'x86_64' },
    arch: 'x86_64',
    cpu: { brand: 'AMD Ryzen 7', cores: 8, threads: 16, frequency_mhz: 3600 },
    ram: { total_gb: 33.6, available_gb: 20 },
    disk: { free_gb: 100, total_gb: 500, mount_point: '/' },
    gpus: [],
    recommended_tier: 'Ultra',
  };
  change(p);
  return p;
}

describe('hardware rows and recommendations', () => {
  it.each([
    // 33.6 decimal GB are 31.3 GiB: the unit the system panel uses for the same memory.
    ['a full record', profile(), PROBE, ['Ultra', 'AMD Ryzen 7 · 8 cores', '31.3 GB', 'Debian GNU/Linux 12 (6.1.0)']],
    ['no record: the page probe', null, PROBE, ['Low', 'Linux x86_64 · 4 cores', '8 GB', 'Linux']],
    [
      'a record without brand, cores, memory or OS name',
      profile((p) => {
        p.cpu.brand = '';
        p.cpu.cores = 0;
        p.ram.total_gb = 0;
        p.os.name = 'unknown';
      }),
      PROBE,
      ['Ultra', 'unknown · 4 cores', '8 GB', 'Linux'],
    ],
    [
      'nothing known anywhere',
      null,
      { cores: null, memoryGb: null, platform: null, os: null, screen: { width: 0, height: 0, ratio: 1 } },
      ['Low', 'unknown', 'unknown', 'unknown'],
    ],
  ])('%s', (_, record, probe, [tier, cpu, ram, os]) => {
    const rows = hardwareRows(record, probe);
    expect([rows.tier, rows.cpu, rows.ram, rows.os]).toEqual([tier, cpu, ram, os]);
  });

  it.each([
    ['no adapter found', [], 'unknown'],
    ['one with its memory', [{ vendor: 'AMD', name: 'Radeon 780M', vram_gb: 2.147483648, driver_version: '', api: 'amdgpu' }], 'AMD · Radeon 780M · 2.0 GB'],
    ['one of unknown memory', [{ vendor: 'Intel', name: 'UHD 630', vram_gb: null, driver_version: '', api: 'i915' }], 'Intel · UHD 630'],
  ])('shows the graphics adapter the backend found: %s', (_, gpus, text) => {
    expect(hardwareRows(profile((p) => (p.gpus = gpus)), PROBE).gpu).toBe(text);
    expect(hardwareRows(null, PROBE).gpu).toBe('unknown');
  });

  it('shows the screen from the page', () => {
    expect(hardwareRows(null, PROBE)).toMatchObject({ screen: '1920×1080 @ 1x' });
    expect(hardwareRows(profile(), { ...PROBE, screen: { width: 0, height: 0, ratio: 2 } })).toMatchObject({
      screen: 'unknown',
    });
  });

  it.each([
    [null, ['gemma3:4b']],
    [4, ['gemma3:2b', 'qwen2.5:1.5b']],
    [8, ['gemma3:4b', 'llama3.2:3b', 'mistral:7b']],
    [15.8, ['gemma3:4b', 'llama3.2:3b', 'mistral:7b']],
    [16.0, ['gemma3:8b', 'llama3.1:8b', 'mistral:7b']],
  ])('%s GB recommends %j', (gb, names) => {
    const models = recommendedModels(gb);
    expect(models.map((m) => m.name)).toEqual(names);
    expect(models[0]!.command).toBe(`ollama pull ${names[0]}`);
  });

  it('takes the memory from the record, else from the page', () => {
    expect(memoryGb(profile(), PROBE)).toBe(33.6);
    expect(memoryGb(profile((p) => (p.ram.total_gb = 0)), PROBE)).toBe(8);
    expect(memoryGb(null, { ...PROBE, memoryGb: null })).toBeNull();
  });
});

describe('pull progress', () => {
  it('sums the layers by digest, counts a line without "completed" as none, and throws an error line', () => {
    const track = createPullTracker();
    expect(track({ status: 'pulling manifest' })).toEqual({ status: 'pulling manifest', completed: 0, total: 0 });
    expect(track({ status: 'pulling aaa', digest: 'sha256:aaa', total: 1000 })).toMatchObject({ completed: 0, total: 1000 });
    expect(track({ status: 'pulling aaa', digest: 'sha256:aaa', total: 1000, completed: 500 })).toMatchObject({
      completed: 500,
      total: 1000,
    });
    expect(track({ status: 'pulling bbb', digest: 'sha256:bbb', total: 100, completed: 100 })).toEqual({
      status: 'pulling bbb',
      completed: 600,
      total: 1100,
    });
    expect(track({ status: 'success' })).toMatchObject({ status: 'success', completed: 600 });
    expect(() => track({ error: 'pull model manifest: file does not exist' })).toThrow(
      new ModelAdminError('pull model manifest: file does not exist'),
    );
  });
});

function startScreen(hardware: () => unknown = () => profile()) {
  installFakeShell({ detect_hardware: hardware });
  // No model server in these tests: the installed list simply fails.
  const offline = (() => Promise.reject(new TypeError('Load failed'))) as typeof fetch;
  return render(SettingsScreen, { props: { fetchImpl: offline, probe: () => PROBE } });
}

const selects = () => screen.getAllByRole('combobox', { name: 'Модель' }) as HTMLSelectElement[];
const section = (name: RegExp | string) => screen.getByRole('region', { name });

describe('settings screen', () => {
  it('lists a stored override that is no preset as custom, selected, and shows the override in the hint', () => {
    localStorage.setItem('tarvik.model.override', 'my-model:1b');
    startScreen();
    const [chat] = selects();
    expect(chat!.value).toBe('my-model:1b');
    expect(chat!.selectedOptions[0]).toHaveTextContent('my-model:1b (custom)');
    expect(Array.from(chat!.options).map((o) => o.value).slice(0, 7)).toEqual([
      'gemma2:2b',
      'gemma3:4b',
      'qwen2.5:3b',
      'llama3.2:3b',
      'llama3.2-vision:11b',
      'llava:7b',
      'minicpm-v:8b',
    ]);
    expect(section(/LLM — text/).querySelector('.hint')).toHaveTextContent(
      'Активна сейчас: my-model:1b (env: gemma2:2b, override: my-model:1b).Изменения вступают в силу на следующем сообщении.',
    );
  });

  it('turns the vision badge on for vision models only and never the tools badge', async () => {
    startScreen();
    const chat = section(/LLM — text/);
    const badge = (name: string) => within(chat).getByText(name);
    expect(badge('🖼️ vision')).toHaveClass('off');
    await userEvent.selectOptions(selects()[0]!, 'llava:7b');
    expect(badge('🖼️ vision')).not.toHaveClass('off');
    expect(badge('🛠 tools')).toHaveClass('off');
    expect(badge('🖼️ vision')).toHaveAttribute('title', 'Понимает картинки (image_url)');
  });

  it('stores the selects only on save, and reset brings back the defaults without overrides', async () => {
    startScreen();
    const [chat, vision] = selects();
    await userEvent.selectOptions(chat!, 'qwen2.5:3b');
    await userEvent.selectOptions(vision!, 'llava:7b');
    expect(localStorage.getItem('tarvik.model.override')).toBeNull();
    expect(section(/LLM — vision/).querySelector('.hint')).toHaveTextContent('ollama pull llava:7b');

    await userEvent.click(screen.getAllByRole('button', { name: 'Сохранить' }).at(-1)!);
    expect(localStorage.getItem('tarvik.model.override')).toBe('qwen2.5:3b');
    expect(localStorage.getItem('tarvik.visionModel.override')).toBe('llava:7b');
    expect(screen.getByText('✓ сохранено')).toBeInTheDocument();
    expect(section(/LLM — text/).querySelector('.hint')).toHaveTextContent('override: qwen2.5:3b');

    await userEvent.click(screen.getByRole('button', { name: 'Сбросить override' }));
    expect([chat!.value, vision!.value]).toEqual(['gemma2:2b', 'gemma3:4b']);
    expect(localStorage.getItem('tarvik.model.override')).toBeNull();
    expect(localStorage.getItem('tarvik.visionModel.override')).toBeNull();
    expect(section(/LLM — text/).querySelector('.hint')).not.toHaveTextContent('override');
  });

  it('a preset chip stores the chat model at once and is marked', async () => {
    startScreen();
    const chip = screen.getByRole('button', { name: 'llama3.2:3b' });
    expect(chip).toHaveAttribute('title', 'text, Meta (~2 ГБ)');
    await userEvent.click(chip);
    expect(localStorage.getItem('tarvik.model.override')).toBe('llama3.2:3b');
    expect(chip).toHaveAttribute('aria-pressed', 'true');
    expect(selects()[0]!.value).toBe('llama3.2:3b');
    expect(screen.getByText('✓ сохранено')).toBeInTheDocument();
  });

  it('shows the machine from detect_hardware, and from the page when it fails', async () => {
    const view = startScreen();
    const hw = section('Your hardware');
    expect(hw).toHaveTextContent('Detecting…');
    await within(hw).findByText('AMD Ryzen 7 · 8 cores');
    expect(within(hw).getByText('Ultra')).toBeInTheDocument();
    const cards = within(screen.getByRole('list', { name: 'Recommended Ollama models' })).getAllByRole('listitem');
    expect(cards.map((c) => c.querySelector('strong')!.textContent)).toEqual(['gemma3:8b', 'llama3.1:8b', 'mistral:7b']);
    expect(cards[0]).toHaveTextContent('сбалансированный 8B на GPU · ≈6 GB');
    expect(hw).toHaveTextContent("Detected via WebKitGTK + the system's device list.");
    view.unmount();

    startScreen(() => {
      throw 'detect_hardware join: gone';
    });
    const fallback = section('Your hardware');
    await within(fallback).findByText('8 GB');
    expect(within(fallback).getByText('Low')).toBeInTheDocument();
    const names = within(screen.getByRole('list', { name: 'Recommended Ollama models' }))
      .getAllByRole('listitem')
      .map((c) => c.querySelector('strong')!.textContent);
    expect(names).toEqual(['gemma3:4b', 'llama3.2:3b', 'mistral:7b']);
  });
});

describe('settings in the frame', () => {
  /** The page loaded again into the settings: the screen comes in its own chunk. */
  async function startApp() {
    localStorage.setItem('tarvik.onboarding.completed.v1', 'true');
    const shell = createShell(createThemeController({ root: document.documentElement, matchMedia: window.matchMedia }));
    shell.selectTab('settings');
    render(App, { props: { shell } });
    await screen.findByRole('region', { name: 'Настройки' }, FIRST_OPEN);
    return shell;
  }

  it('applies the theme at once and reopens the tour after clearing its keys', async () => {
    installFakeShell({ detect_hardware: () => null });
    const shell = await startApp();
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Тема' }), 'system');
    expect(localStorage.getItem('tarvik.theme')).toBe('system');
    expect(shell.theme.current).toBe('system');

    await userEvent.click(screen.getByRole('button', { name: 'Show welcome tour again' }));
    expect(localStorage.getItem('tarvik.onboarding.completed.v1')).toBeNull();
    expect(shell.tourVisible).toBe(true);
    expect(screen.getByText('Local AI in your side panel')).toBeInTheDocument();
  });
});
