import { act, render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import App from '../App.svelte';
import { createShell } from '../lib/shell.svelte';
import { createThemeController } from '../lib/theme';
import { FIRST_OPEN } from '../test/chunks';
import { emit } from '../test/fakeShell';

function start() {
  const shell = createShell(createThemeController({ root: document.documentElement }));
  const view = render(App, { props: { shell } });
  return { shell, ...view };
}

const dialog = () => screen.queryByRole('dialog');
const completed = () => localStorage.getItem('tarvik.onboarding.completed.v1');

describe('first-run tour', () => {
  it('walks the three steps with Back and Next, and Finish completes it', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1735689600123);
    start();
    const d = dialog()!;
    expect(d).toHaveAttribute('aria-modal', 'true');
    const button = (name: string) => within(d).getByRole('button', { name });

    expect(d).toHaveTextContent('Step 1 of 3');
    expect(within(d).getByRole('heading')).toHaveTextContent('Local AI in your side panel');
    expect(d).toHaveTextContent(
      'Tarvik is a local-first assistant for notes, chat, and quick search. It runs on this machine, not in the cloud.',
    );
    expect(within(d).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'Runs on your machine. No cloud, no telemetry.',
      'Voice + keyboard, notes + chat in one place.',
    ]);
    expect(d.querySelectorAll('.dot')).toHaveLength(3);
    expect(d.querySelector('.dot.current')).toBe(d.querySelectorAll('.dot')[0]);

    await userEvent.click(button('Next'));
    expect(d).toHaveTextContent('Step 2 of 3');
    await userEvent.click(button('Back'));
    expect(d).toHaveTextContent('Step 1 of 3');
    await userEvent.click(button('Next'));
    await userEvent.click(button('Next'));
    expect(d).toHaveTextContent('Step 3 of 3');
    expect(within(d).getByRole('heading')).toHaveTextContent('Start chatting');
    expect(d).toHaveTextContent(
      'Press Ctrl+K to open Quick Switcher, or click the input below and type a message.',
    );
    expect(d).toHaveTextContent('Try: Summarize my last note or What did I save on Monday?');
    expect(within(d).getByText('Summarize my last note').tagName).toBe('EM');
    expect(within(d).queryByRole('button', { name: 'Next' })).toBeNull();
    expect(d.querySelector('.dot.current')).toBe(d.querySelectorAll('.dot')[2]);

    await userEvent.click(button('Finish'));
    expect(dialog()).toBeNull();
    expect(completed()).toBe('true');
    expect(localStorage.getItem('tarvik.onboarding.completed.v1.ts')).toBe('1735689600123');
  });

  it.each([
    ['Skip on step 1', () => userEvent.click(screen.getByRole('button', { name: 'Skip' }))],
    ['Escape on step 1', () => userEvent.keyboard('{Escape}')],
  ])('%s completes it, so the next start does not show it', async (_, act) => {
    const first = start();
    await act();
    expect(dialog()).toBeNull();
    expect(completed()).toBe('true');
    first.unmount();
    start();
    expect(dialog()).toBeNull();
  });

  it('step 2 follows the status live and offers the wizard until Ollama is up', async () => {
    localStorage.setItem('tarvik.model.override', 'qwen2.5:7b');
    start();
    await userEvent.click(screen.getByRole('button', { name: 'Next' }));
    const d = dialog()!;
    expect(within(d).getByRole('heading')).toHaveTextContent('Pick your model');
    expect(d).toHaveTextContent('Model is set to qwen2.5:7b, but Ollama is not reachable yet.');
    expect(d).toHaveTextContent(
      'Open Settings to pick a model, or run the Tarvik Setup Wizard to download one automatically.',
    );
    expect(within(d).getByRole('button', { name: 'Run Tarvik Setup Wizard' })).toBeInTheDocument();

    await act(() => emit('ollama-ready'));
    expect(d).toHaveTextContent('Current model: qwen2.5:7b. Ollama is running.');
    expect(within(d).getByText('qwen2.5:7b').tagName).toBe('CODE');
    expect(d).toHaveTextContent('Change it any time in Settings → AI Models.');
    expect(within(d).getByText('Settings → AI Models').tagName).toBe('STRONG');
    expect(within(d).queryByRole('button', { name: 'Run Tarvik Setup Wizard' })).toBeNull();

    await act(() => emit('ollama-failed', 'gone'));
    expect(within(d).getByRole('button', { name: 'Run Tarvik Setup Wizard' })).toBeInTheDocument();
  });

  it('shows the build default model when there is no override', async () => {
    start();
    await userEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(dialog()).toHaveTextContent('Model is set to gemma2:2b, but Ollama is not reachable yet.');
  });

  it('the wizard button opens settings and closes the tour without completing it', async () => {
    const first = start();
    await userEvent.click(screen.getByRole('button', { name: 'Next' }));
    await userEvent.click(screen.getByRole('button', { name: 'Run Tarvik Setup Wizard' }));
    expect(dialog()).toBeNull();
    expect(await screen.findByRole('region', { name: 'Настройки' }, FIRST_OPEN)).toBeInTheDocument();
    expect(completed()).toBeNull();
    first.unmount();
    start();
    expect(dialog()).toBeInTheDocument();
  });

  it('settings can bring it back at step 1 after it was completed', async () => {
    localStorage.setItem('tarvik.onboarding.completed.v1', 'true');
    localStorage.setItem('tarvik.onboarding.completed.v1.ts', '1');
    const { shell } = start();
    expect(dialog()).toBeNull();
    await act(() => shell.reopenTour());
    expect(dialog()).toHaveTextContent('Step 1 of 3');
    expect(completed()).toBeNull();
    expect(localStorage.getItem('tarvik.onboarding.completed.v1.ts')).toBeNull();
  });

  it('focuses the primary button, keeps Tab inside, and gives focus back on close', async () => {
    const outside = document.createElement('button');
    outside.textContent = 'outside';
    document.body.append(outside);
    outside.focus();
    const { shell } = start();
    const d = dialog()!;
    const name = () => document.activeElement?.textContent;

    expect(name()).toBe('Next');
    await userEvent.click(within(d).getByRole('button', { name: 'Next' }));
    // Step 2 without Ollama: wizard, Back, Next.
    expect(name()).toBe('Next');
    await userEvent.tab();
    expect(name()).toBe('Run Tarvik Setup Wizard');
    await userEvent.tab();
    expect(name()).toBe('Back');
    await userEvent.tab({ shift: true });
    await userEvent.tab({ shift: true });
    expect(name()).toBe('Next');
    await userEvent.tab();
    expect(name()).toBe('Run Tarvik Setup Wizard');

    // Focus that got out (a click elsewhere) comes back in at the end on Shift+Tab.
    document.querySelector<HTMLButtonElement>('.hide')!.focus();
    await userEvent.tab({ shift: true });
    expect(name()).toBe('Next');

    await act(() => shell.completeTour());
    expect(document.activeElement).toBe(outside);
    outside.remove();
  });
});
