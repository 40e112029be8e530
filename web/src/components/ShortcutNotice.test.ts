import { render, screen, waitFor } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../test/fakeShell';
import ShortcutNotice from './ShortcutNotice.svelte';

afterEach(() => {
  delete (window as { webkit?: unknown }).webkit;
});

describe('the notice where the desktop gave no global shortcut', () => {
  it('tells the command to bind and copies it', async () => {
    installFakeShell({ shortcut_state: () => 'unavailable' });
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(ShortcutNotice);
    const note = await screen.findByRole('note');
    expect(note).toHaveTextContent(
      'Глобальное сочетание клавиш недоступно в этом сеансе Wayland. Назначьте его в настройках рабочего стола для команды: tarvik_desktop --toggle',
    );
    await userEvent.click(screen.getByRole('button', { name: 'Копировать команду tarvik_desktop --toggle' }));
    expect(writeText).toHaveBeenCalledWith('tarvik_desktop --toggle');
    expect(screen.getByRole('button', { name: /Копировать команду/ })).toHaveTextContent('✓ Скопировано');
  });

  it('says nothing where the shortcut is bound', async () => {
    const shell = installFakeShell({ shortcut_state: () => 'bound' });
    render(ShortcutNotice);
    await waitFor(() => expect(shell.commands()).toContain('shortcut_state'));
    expect(screen.queryByRole('note')).toBeNull();
  });
});
