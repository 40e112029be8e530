import { render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../../test/fakeShell';
import SettingsScreen from './SettingsScreen.svelte';

const PROBE = () => ({
  cores: 4,
  memoryGb: 8,
  platform: 'Linux',
  gpu: null,
  os: 'Linux',
  screen: { width: 380, height: 1080, ratio: 1 },
});

/** A llama.cpp-shaped server: no Ollama routes, OpenAI's model list, a key when `key` is given. */
function openAiServer(key?: string) {
  return vi.fn(async (url: string, init?: RequestInit) => {
    const auth = new Headers(init?.headers).get('Authorization');
    if (key && auth !== `Bearer ${key}`) return new Response('{"error":{"code":401}}', { status: 401 });
    if (url === 'http://127.0.0.1:8080/v1/models') return Response.json({ data: [{ id: 'tarvik-tiny' }], models: [] });
    return new Response('{"error":{"code":404,"message":"File Not Found"}}', { status: 404 });
  });
}

function start(fetchImpl: typeof fetch, keyStored = true) {
  const shell = installFakeShell({
    detect_hardware: () => null,
    llm_key_get: () => ({ key: '', stored: true }),
    llm_key_set: (args) => ({ key: args.key, stored: keyStored }),
    llm_origin_set: () => null,
  });
  const reload = vi.fn();
  render(SettingsScreen, { props: { fetchImpl, probe: PROBE, reload } });
  const server = screen.getByRole('region', { name: 'Сервер моделей' });
  return { shell, reload, server, address: within(server).getByRole('textbox', { name: 'Адрес сервера' }) };
}

afterEach(() => localStorage.clear());

describe('the model server section', () => {
  it('checks an origin the page was not loaded for only after a save', async () => {
    const fetchImpl = openAiServer();
    const { server, address } = start(fetchImpl as unknown as typeof fetch);
    // The loopback Ollama is always reachable; llama.cpp's port counts as the page's own origin only after a save.
    await userEvent.clear(address);
    await userEvent.type(address, 'http://127.0.0.1:8080/v1/');
    await userEvent.click(within(server).getByRole('button', { name: 'Проверить' }));
    expect(within(server).getByRole('alert')).toHaveTextContent('Панель подключится к http://127.0.0.1:8080 после «Сохранить»');
    expect(fetchImpl).not.toHaveBeenCalledWith(expect.stringContaining(':8080'), expect.anything());
  });

  it('saves the address in the page and the key in the backend only, and reloads for a new origin', async () => {
    const { shell, reload, server, address } = start(openAiServer() as unknown as typeof fetch);
    await userEvent.clear(address);
    await userEvent.type(address, 'http://127.0.0.1:8080/v1/');
    const key = within(server).getByLabelText('API-ключ');
    expect(key).toHaveAttribute('type', 'password');
    await userEvent.type(key, 'sk-secret-1');
    await userEvent.click(within(server).getByRole('button', { name: 'Показать API-ключ' }));
    expect(key).toHaveAttribute('type', 'text');
    await userEvent.click(within(server).getByRole('button', { name: 'Сохранить' }));

    await waitFor(() => expect(reload).toHaveBeenCalledOnce());
    expect(localStorage.getItem('tarvik.llm.baseUrl.v1')).toBe('http://127.0.0.1:8080/v1');
    const sent = shell.messages.filter((m) => m.command.startsWith('llm_'));
    expect(sent).toEqual([
      { command: 'llm_key_get', args: {} },
      { command: 'llm_origin_set', args: { origin: 'http://127.0.0.1:8080' } },
      { command: 'llm_key_set', args: { key: 'sk-secret-1' } },
    ]);
    expect(JSON.stringify({ ...localStorage })).not.toContain('sk-secret-1');
  });

  it('says so when the key could only be kept for this run', async () => {
    const { reload, server } = start(openAiServer() as unknown as typeof fetch, false);
    await userEvent.type(within(server).getByLabelText('API-ключ'), 'sk-2');
    await userEvent.click(within(server).getByRole('button', { name: 'Сохранить' }));
    expect(await within(server).findByText('Хранилище ключей недоступно: ключ действует до выхода из панели')).toBeInTheDocument();
    // The local Ollama was already reachable: nothing to load again, the saved mark shows.
    expect(reload).not.toHaveBeenCalled();
    expect(within(server).getByText('✓ сохранено')).toBeInTheDocument();
  });

  it('lists the models of a server without the Ollama API and offers no installation', async () => {
    localStorage.setItem('tarvik.llm.baseUrl.v1', 'http://127.0.0.1:8080/v1');
    start(openAiServer() as unknown as typeof fetch);
    const installed = await screen.findByRole('list', { name: 'Installed Ollama models' });
    expect(within(installed).getByText('tarvik-tiny')).toBeInTheDocument();
    expect(within(installed).queryByRole('button')).toBeNull();
    expect(screen.getByText('Установка моделей доступна только для сервера Ollama')).toBeInTheDocument();
    expect(screen.queryByRole('textbox', { name: 'Model to install' })).toBeNull();
  });

  it('refuses an address that is not http(s)', async () => {
    const { server, address } = start(openAiServer() as unknown as typeof fetch);
    await userEvent.clear(address);
    await userEvent.type(address, 'ftp://host/v1');
    await userEvent.click(within(server).getByRole('button', { name: 'Сохранить' }));
    expect(within(server).getByRole('alert')).toHaveTextContent('Адрес должен начинаться с http:// или https://');
    expect(localStorage.getItem('tarvik.llm.baseUrl.v1')).toBeNull();
  });
});
