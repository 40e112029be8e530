import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { setViewportWidth } from '../../test/viewport';
import ChatScreen from './ChatScreen.svelte';

function twoChats() {
  const chat = (id: string, title: string, at: string, content: string) => ({
    id,
    title,
    lastMessageAt: at,
    messages: [{ id: `${id}-1`, role: 'user', content, ts: 1 }],
  });
  const chats = {
    old: chat('old', 'Старый чат', '2025-03-01T10:00:00.000Z', 'Про старое'),
    new: chat('new', 'Новый разговор', '2025-03-02T10:00:00.000Z', 'Про новое'),
  };
  localStorage.setItem('tarvik.chat.history.v1', JSON.stringify({ chats }));
}

const start = () =>
  render(ChatScreen, {
    props: { stream: () => new Promise(() => {}), fetchModels: async () => [] },
  });
const question = () => document.querySelector('[data-role="user"]');
const historyList = () => screen.queryByRole('list', { name: 'Сохранённые чаты' });

describe('chat-history sidebar by window width', () => {
  it('a wide window starts with it beside the chat', () => {
    twoChats();
    setViewportWidth(1024);
    start();
    expect(historyList()).toBeInTheDocument();
    expect(document.querySelector('.chatside.drawer')).toBeNull();
  });

  it('a narrow window starts without it, opens it as a drawer and closes it once a chat is chosen', async () => {
    twoChats();
    setViewportWidth(380);
    start();
    expect(historyList()).toBeNull();
    await vi.waitFor(() => expect(question()).toHaveTextContent('Про новое'));

    await userEvent.click(screen.getByRole('button', { name: 'Показать историю чатов' }));
    expect(document.querySelector('.chatside.drawer')).not.toBeNull();
    await userEvent.click(screen.getByText('Старый чат'));
    await vi.waitFor(() => expect(question()).toHaveTextContent('Про старое'));
    expect(historyList()).toBeNull();

    // Ctrl+B still opens and closes it; so do the drawer's own button and the dimmed chat.
    await userEvent.keyboard('{Control>}b{/Control}');
    expect(historyList()).toBeInTheDocument();
    await userEvent.keyboard('{Control>}b{/Control}');
    expect(historyList()).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Показать историю чатов' }));
    await userEvent.click(screen.getByRole('button', { name: 'Скрыть историю чатов' }));
    expect(historyList()).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Показать историю чатов' }));
    await userEvent.click(document.querySelector('.scrim')!);
    expect(historyList()).toBeNull();

    await userEvent.click(screen.getByRole('button', { name: 'Показать историю чатов' }));
    await userEvent.click(screen.getByRole('button', { name: 'Новый чат' }));
    expect(historyList()).toBeNull();
  });
});
