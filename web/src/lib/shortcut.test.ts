import { describe, expect, it, vi } from 'vitest';
import { watchShortcutState } from './shortcut';
import type { ShortcutState } from './types';

function answers(...states: (ShortcutState | Error)[]) {
  const asked = vi.fn(() => {
    const next = states.length > 1 ? states.shift()! : states[0]!;
    return next instanceof Error ? Promise.reject(next) : Promise.resolve(next);
  });
  return asked;
}

describe('watchShortcutState', () => {
  it('asks again while the desktop has not answered and settles once on its answer', async () => {
    const ask = answers('pending', 'pending', 'unavailable');
    const settled = vi.fn();
    watchShortcutState(settled, ask, 1);
    await vi.waitFor(() => expect(settled).toHaveBeenCalledWith('unavailable'));
    expect(ask).toHaveBeenCalledTimes(3);
    expect(settled).toHaveBeenCalledTimes(1);
  });

  it('takes a failed ask as a working shortcut (no notice) and a desktop that never answers as pending', async () => {
    const failed = vi.fn();
    watchShortcutState(failed, answers(new Error('not in the program')), 1);
    await vi.waitFor(() => expect(failed).toHaveBeenCalledWith('bound'));

    const never = vi.fn();
    const ask = answers('pending');
    watchShortcutState(never, ask, 1);
    await vi.waitFor(() => expect(never).toHaveBeenCalledWith('pending'));
    expect(ask).toHaveBeenCalledTimes(20);
  });

  it('stops asking once stopped', async () => {
    const ask = answers('pending');
    const settled = vi.fn();
    const stop = watchShortcutState(settled, ask, 5);
    stop();
    await new Promise((resolve) => setTimeout(resolve, 30));
    expect(ask).toHaveBeenCalledTimes(1);
    expect(settled).not.toHaveBeenCalled();
  });
});
