import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import RecoveryNotice from './RecoveryNotice.svelte';

afterEach(() => history.replaceState(null, '', '/'));

describe('the notice after the shell reloaded a crashed page', () => {
  it('says so once, takes the mark off the address and keeps the rest of it', async () => {
    history.replaceState(null, '', '/index.html?recovered=1&tab=chat#end');
    const first = render(RecoveryNotice);
    expect(screen.getByRole('status')).toHaveTextContent('Панель перезапустила страницу после сбоя');
    expect(`${location.pathname}${location.search}${location.hash}`).toBe('/index.html?tab=chat#end');

    await userEvent.click(screen.getByRole('button', { name: 'Закрыть уведомление' }));
    expect(screen.queryByRole('status')).toBeNull();
    first.unmount();

    // The same page loaded again by hand is an ordinary load.
    render(RecoveryNotice);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('says nothing on an ordinary load or another value', () => {
    for (const address of ['/index.html', '/index.html?recovered=0']) {
      history.replaceState(null, '', address);
      const view = render(RecoveryNotice);
      expect(screen.queryByRole('status')).toBeNull();
      view.unmount();
    }
  });
});
