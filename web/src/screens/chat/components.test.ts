import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import Markdown from '../../components/Markdown.svelte';
import type { ChatMessage } from '../../lib/llm/messages';
import type { InstalledModel } from '../../lib/llm/models';
import type { ChatSummary } from '../../lib/chats/store';
import ChatSidebar from './ChatSidebar.svelte';
import MessageBubble from './MessageBubble.svelte';
import ModelPicker from './ModelPicker.svelte';
import RoutingDialog from './RoutingDialog.svelte';

const now = new Date().toISOString();
const CHATS: ChatSummary[] = [
  { id: 'a', title: 'Настройка Nginx', lastMessageAt: now, messageCount: 4 },
  { id: 'b', title: 'Рецепт борща', lastMessageAt: now, messageCount: 2 },
  { id: 'c', title: 'nginx и TLS', lastMessageAt: now, messageCount: 6 },
];

function sidebar() {
  const props = {
    chats: CHATS,
    openId: 'b',
    expanded: true,
    ontoggle: vi.fn(),
    onnew: vi.fn(),
    onselect: vi.fn(),
    onrename: vi.fn(),
    ondelete: vi.fn(),
  };
  render(ChatSidebar, { props });
  return props;
}

const rows = () => screen.getByRole('list', { name: 'Сохранённые чаты' });
const titles = () => [...rows().querySelectorAll('.title')].map((e) => e.textContent);

async function contextMenu(title: string) {
  const row = screen.getByText(title).closest('.row')!;
  await userEvent.pointer({ keys: '[MouseRight]', target: row });
  return screen.getByRole('menu');
}

describe('chat sidebar', () => {
  it.each([
    ['', ['Настройка Nginx', 'Рецепт борща', 'nginx и TLS'], null],
    ['  NGINX ', ['Настройка Nginx', 'nginx и TLS'], null],
    ['борщ', ['Рецепт борща'], null],
    ['нет такого', [], 'Ничего не найдено'],
  ])('search %j keeps titles containing it, any case', async (query, shown, note) => {
    sidebar();
    if (query) await userEvent.type(screen.getByRole('searchbox', { name: 'Поиск по чатам' }), query);
    expect(titles()).toEqual(shown);
    if (note) expect(within(rows()).getByText(note)).toBeInTheDocument();
  });

  it('opens a chat by click or keyboard and marks the open one', async () => {
    const props = sidebar();
    expect(screen.getByText('Рецепт борща').closest('.row')).toHaveAttribute('aria-current', 'true');
    await userEvent.click(screen.getByText('Настройка Nginx'));
    const row = screen.getByText('nginx и TLS').closest<HTMLElement>('.row')!;
    row.focus();
    await userEvent.keyboard('{Enter}');
    expect(props.onselect.mock.calls).toEqual([['a'], ['c']]);
  });

  it('renames from the menu: Enter commits the trimmed text, Escape and blank leave it', async () => {
    const props = sidebar();
    await userEvent.click(within(await contextMenu('Рецепт борща')).getByRole('menuitem', { name: 'Переименовать' }));
    const field = screen.getByRole('textbox', { name: 'Новое название чата' });
    expect(field).toHaveValue('Рецепт борща');
    expect(field).toHaveFocus();
    await userEvent.clear(field);
    await userEvent.type(field, '  Борщ по-киевски {Enter}');
    expect(props.onrename).toHaveBeenCalledWith('b', 'Борщ по-киевски');
    // Enter in the field neither opens the chat nor reaches the list.
    expect(props.onselect).not.toHaveBeenCalled();

    await userEvent.click(within(await contextMenu('nginx и TLS')).getByRole('menuitem', { name: 'Переименовать' }));
    await userEvent.type(screen.getByRole('textbox', { name: 'Новое название чата' }), ' новое{Escape}');
    await userEvent.click(within(await contextMenu('Настройка Nginx')).getByRole('menuitem', { name: 'Переименовать' }));
    await userEvent.clear(screen.getByRole('textbox', { name: 'Новое название чата' }));
    await userEvent.keyboard('{Enter}');
    expect(props.onrename).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('textbox', { name: 'Новое название чата' })).toBeNull();
  });

  it('deletes only after its own confirmation names the chat; Escape and Отмена keep it', async () => {
    const native = vi.spyOn(window, 'confirm');
    const props = sidebar();
    const ask = async () => {
      await userEvent.click(within(await contextMenu('Настройка Nginx')).getByRole('menuitem', { name: 'Удалить' }));
      return screen.getByRole('alertdialog', { name: 'Удалить "Настройка Nginx"?' });
    };
    let dialog = await ask();
    expect(screen.queryByRole('menu')).toBeNull();
    // The harmless answer has the focus.
    expect(within(dialog).getByRole('button', { name: 'Отмена' })).toHaveFocus();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('alertdialog')).toBeNull();
    dialog = await ask();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Отмена' }));
    expect(props.ondelete).not.toHaveBeenCalled();

    dialog = await ask();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Удалить' }));
    expect(props.ondelete.mock.calls).toEqual([['a']]);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(native).not.toHaveBeenCalled();
    native.mockRestore();
  });
});

describe('chat sidebar from the keyboard alone', () => {
  const focusRow = (title: string) => {
    const row = screen.getByText(title).closest<HTMLElement>('.row')!;
    row.focus();
    return row;
  };

  it.each(['{Shift>}{F10}{/Shift}', '{ContextMenu}'])('%s opens the menu, the arrows walk it, Escape gives the row back', async (keys) => {
    sidebar();
    const row = focusRow('Рецепт борща');
    await userEvent.keyboard(keys);
    const menu = screen.getByRole('menu');
    await vi.waitFor(() => expect(within(menu).getByRole('menuitem', { name: 'Переименовать' })).toHaveFocus());
    await userEvent.keyboard('{ArrowDown}');
    expect(within(menu).getByRole('menuitem', { name: 'Удалить' })).toHaveFocus();
    await userEvent.keyboard('{ArrowDown}');
    expect(within(menu).getByRole('menuitem', { name: 'Переименовать' })).toHaveFocus();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('menu')).toBeNull();
    await vi.waitFor(() => expect(row).toHaveFocus());
  });

  it('F2 renames in place and Delete asks first; the list keeps the focus', async () => {
    const props = sidebar();
    focusRow('Рецепт борща');
    await userEvent.keyboard('{F2}');
    const field = screen.getByRole('textbox', { name: 'Новое название чата' });
    expect(field).toHaveFocus();
    await userEvent.keyboard('{Control>}a{/Control}Борщ{Enter}');
    expect(props.onrename).toHaveBeenCalledWith('b', 'Борщ');
    await vi.waitFor(() => expect(screen.getByText('Рецепт борща').closest('.row')).toHaveFocus());

    await userEvent.keyboard('{Delete}');
    const dialog = screen.getByRole('alertdialog', { name: 'Удалить "Рецепт борща"?' });
    await userEvent.keyboard('{Tab}{Enter}');
    expect(props.ondelete.mock.calls).toEqual([['b']]);
    expect(dialog).not.toBeInTheDocument();
  });
});

const MODELS: InstalledModel[] = ['gemma2:2b', 'llama3:8b', 'qwen2.5:7b'].map((name, i) => ({
  name,
  size: (i + 1) * 1_500_000_000,
  modifiedAt: '',
  digest: '',
}));

describe('model picker', () => {
  // jsdom lays nothing out; the picker keeps the highlighted entry in view.
  beforeAll(() => {
    Element.prototype.scrollIntoView = () => {};
  });
  afterAll(() => {
    delete (Element.prototype as Partial<Element>).scrollIntoView;
  });

  async function openPicker(models: InstalledModel[] = MODELS, current = 'llama3:8b') {
    const onpick = vi.fn();
    const fetchModels = vi.fn(async () => models);
    render(ModelPicker, { props: { current, onpick, fetchModels } });
    await vi.waitFor(() => expect(fetchModels).toHaveBeenCalled());
    const button = screen.getByRole('button', { name: `Model ${current} — change model` });
    await userEvent.click(button);
    return { onpick, button, fetchModels };
  }

  const highlighted = () => document.querySelector('[role=option].hl')?.querySelector('.mname')?.textContent;

  it('starts on the current model and moves with the arrows, Home and End, within the list', async () => {
    await openPicker();
    const list = screen.getByRole('listbox');
    expect(screen.getByText('3 models installed')).toBeInTheDocument();
    expect(highlighted()).toBe('llama3:8b');
    list.focus();
    const steps: [string, string][] = [
      ['{ArrowDown}', 'qwen2.5:7b'],
      ['{ArrowDown}', 'qwen2.5:7b'],
      ['{Home}', 'gemma2:2b'],
      ['{ArrowUp}', 'gemma2:2b'],
      ['{End}', 'qwen2.5:7b'],
      ['{ArrowUp}', 'llama3:8b'],
    ];
    for (const [key, name] of steps) {
      await userEvent.keyboard(key);
      expect(highlighted(), key).toBe(name);
    }
    expect(list).toHaveAttribute('aria-activedescendant', 'model-1');
  });

  it('Enter picks and Escape closes, both giving the focus back to the button', async () => {
    const { onpick, button } = await openPicker();
    screen.getByRole('listbox').focus();
    await userEvent.keyboard('{ArrowUp}{Enter}');
    expect(onpick).toHaveBeenCalledWith('gemma2:2b');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(button).toHaveFocus();

    await userEvent.click(button);
    screen.getByRole('listbox').focus();
    await userEvent.keyboard('{ArrowDown}{Escape}');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(onpick).toHaveBeenCalledTimes(1);
    expect(button).toHaveFocus();
  });

  it('from its button alone: the arrows open and walk the list, Tab closes it', async () => {
    const onpick = vi.fn();
    render(ModelPicker, { props: { current: 'llama3:8b', onpick, fetchModels: async () => MODELS } });
    const button = screen.getByRole('button', { name: 'Model llama3:8b — change model' });
    await vi.waitFor(() => expect(screen.queryByRole('listbox')).toBeNull());
    button.focus();
    await userEvent.keyboard('{ArrowDown}');
    const list = await screen.findByRole('listbox');
    await vi.waitFor(() => expect(list).toHaveFocus());
    expect(highlighted()).toBe('llama3:8b');
    await userEvent.keyboard('{ArrowDown}');
    expect(highlighted()).toBe('qwen2.5:7b');
    await userEvent.keyboard('{Tab}');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(onpick).not.toHaveBeenCalled();

    // Enter on the button opens it with the list focused, as the keyboard expects.
    button.focus();
    await userEvent.keyboard('{Enter}');
    await vi.waitFor(() => expect(screen.getByRole('listbox')).toHaveFocus());
    await userEvent.keyboard('{Home}{Enter}');
    expect(onpick).toHaveBeenCalledWith('gemma2:2b');
  });

  it('an empty list says so, and after repeated empty answers points to the server', async () => {
    const { fetchModels } = await openPicker([]);
    expect(screen.getByText(/No models found\./)).toBeInTheDocument();
    const refresh = screen.getByRole('button', { name: 'Refresh model list' });
    await userEvent.click(refresh);
    await userEvent.click(refresh);
    await vi.waitFor(() => expect(screen.getByText(/Cannot reach Ollama\. Is it running\?/)).toBeInTheDocument());
    expect(fetchModels).toHaveBeenCalledTimes(3);
    expect(screen.getByRole('link', { name: 'Install / start Ollama' })).toHaveAttribute('href', 'https://ollama.com/download');
  });

  it('a list that could not be loaded is asked for again on opening and offers a retry, never "0 models"', async () => {
    const answers: Array<() => Promise<InstalledModel[]>> = [
      () => Promise.reject(new Error('Failed to fetch')),
      () => Promise.reject(new Error('Failed to fetch')),
      async () => MODELS,
    ];
    const fetchModels = vi.fn(() => answers.shift()!());
    render(ModelPicker, { props: { current: 'llama3:8b', onpick: vi.fn(), fetchModels } });
    await vi.waitFor(() => expect(fetchModels).toHaveBeenCalledTimes(1));
    await userEvent.click(screen.getByRole('button', { name: 'Model llama3:8b — change model' }));
    expect(fetchModels).toHaveBeenCalledTimes(2);
    const retry = await screen.findByRole('button', { name: 'Try loading the model list again' });
    expect(screen.getByText('Model list unavailable')).toBeInTheDocument();
    expect(screen.getByText(/Cannot reach Ollama\. Is it running\?/)).toBeInTheDocument();
    expect(screen.queryByText(/0 models/)).toBeNull();

    await userEvent.click(retry);
    await screen.findByText('3 models installed');
    expect(screen.getAllByRole('option')).toHaveLength(3);
    expect(screen.queryByRole('button', { name: 'Try loading the model list again' })).toBeNull();
  });

  it('Escape closes the drop-down wherever the focus is', async () => {
    const { button } = await openPicker();
    expect(screen.getByRole('listbox')).toBeInTheDocument();
    screen.getByRole('button', { name: 'Refresh model list' }).focus();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(button).toHaveFocus();
  });
});

describe('an answer\'s author line', () => {
  const decision = { preferred_model: 'code', fallback_model: 'gemma3:4b', fired: [], score: 0, threshold: 5, flipped: false, code_parse_signal: false, low_confidence: false };

  it('names the model that answered and its routing mode, which opens the explanation', async () => {
    const onrouting = vi.fn();
    const message: ChatMessage = { id: 'a', role: 'assistant', content: 'Ок', ts: 1, model: 'gemma3:4b', routing: decision, routingMode: 'CodeEdit' };
    render(MessageBubble, { props: { message, expanded: false, ontoggleimage: vi.fn(), onrouting } });
    expect(document.querySelector('.author')).toHaveTextContent('tarvik · gemma3:4b');
    // A sure answer has no chip, but its mode is still one click away.
    expect(screen.queryByText(/wasn't sure/)).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'CodeEdit' }));
    expect(onrouting).toHaveBeenCalledTimes(1);
  });

  it('says nothing of a model or mode for the greeting and the user', () => {
    render(MessageBubble, { props: { message: { id: 'q', role: 'user', content: 'привет', ts: 1 }, expanded: false, ontoggleimage: vi.fn(), onrouting: vi.fn() } });
    expect(document.querySelector('.author')?.textContent?.trim()).toBe('ты');
    expect(screen.queryByRole('button')).toBeNull();
  });
});

describe('routing dialog', () => {
  const messages: ChatMessage[] = [
    { id: 'q', role: 'user', content: 'Поправь функцию', ts: 1 },
    {
      id: 'r',
      role: 'assistant',
      content: 'ok',
      ts: 2,
      routingMode: 'CodeEdit',
      routing: {
        preferred_model: 'code',
        fallback_model: 'gemma2:2b',
        fired: ['ru-verb', 'code-fence'],
        score: 2,
        threshold: 3,
        flipped: false,
        code_parse_signal: false,
        low_confidence: true,
      },
    },
  ];

  it('explains the choice, offers the other modes and closes on Escape or Dismiss', async () => {
    const onpick = vi.fn();
    const onclose = vi.fn();
    render(RoutingDialog, { props: { messages, messageId: 'r', mode: 'CodeEdit', lastPick: 'Reasoning', onpick, onclose } });
    const dialog = screen.getByRole('dialog', { name: 'Why CodeEdit?' });
    expect(dialog).toHaveFocus();
    expect(within(dialog).getByText('Поправь функцию')).toBeInTheDocument();
    expect(within(dialog).getByText('Signals: ru-verb, code-fence. Score 2/3.')).toBeInTheDocument();
    expect(dialog.textContent).toContain('Вы выбрали Reasoning в прошлый раз. Сохранить текущий (CodeEdit) как новый override?');
    const buttons = within(dialog)
      .getAllByRole('button')
      .map((b) => b.textContent?.trim());
    expect(buttons).toEqual(['✕', 'Dismiss', 'Use Vision', 'Use QuickAnswer', 'Use Reasoning (last pick)', 'Use Default']);
    await userEvent.click(within(dialog).getByRole('button', { name: 'Use QuickAnswer' }));
    expect(onpick).toHaveBeenCalledWith('QuickAnswer');
    await userEvent.keyboard('{Escape}');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Dismiss' }));
    expect(onclose).toHaveBeenCalledTimes(2);
  });

  it('keeps Tab inside and leaves out the last-override note when there is none', async () => {
    render(RoutingDialog, { props: { messages, messageId: 'r', mode: 'CodeEdit', lastPick: null, onpick: vi.fn(), onclose: vi.fn() } });
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).queryByText('Last override')).toBeNull();
    const buttons = within(dialog).getAllByRole('button');
    buttons.at(-1)!.focus();
    await userEvent.tab();
    expect(buttons[0]).toHaveFocus();
    await userEvent.tab({ shift: true });
    expect(buttons.at(-1)).toHaveFocus();
  });
});

describe('code block copy button', () => {
  it('copies the code without the last newline and confirms for two seconds', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const writeText = vi.fn(async () => {});
      Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
      render(Markdown, { props: { text: 'Вот:\n\n```sh\necho "<b>"\nls\n```\n\n```\n  \n```' } });
      // A block with nothing in it has nothing to copy.
      const buttons = screen.getAllByRole('button', { name: 'Copy code' });
      expect(buttons).toHaveLength(1);
      await userEvent.click(buttons[0]!);
      expect(writeText).toHaveBeenCalledWith('echo "<b>"\nls');
      expect(buttons[0]).toHaveTextContent('✓ Copied!');
      await vi.advanceTimersByTimeAsync(2100);
      expect(buttons[0]).toHaveTextContent('Copy');
    } finally {
      vi.useRealTimers();
    }
  });

  it('falls back to the copy command when the clipboard API is refused', async () => {
    Object.defineProperty(navigator, 'clipboard', {
      value: { writeText: vi.fn(async () => Promise.reject(new Error('denied'))) },
      configurable: true,
    });
    let copied = '';
    const exec = vi.fn(() => {
      copied = document.querySelector('textarea')?.value ?? '';
      return true;
    });
    Object.defineProperty(document, 'execCommand', { value: exec, configurable: true });
    render(Markdown, { props: { text: '```\nx = 1\n```' } });
    await userEvent.click(screen.getByRole('button', { name: 'Copy code' }));
    expect(exec).toHaveBeenCalledWith('copy');
    expect(copied).toBe('x = 1');
    expect(screen.getByRole('button', { name: 'Copy code' })).toHaveTextContent('✓ Copied!');
    expect(document.querySelector('textarea')).toBeNull();
  });
});
