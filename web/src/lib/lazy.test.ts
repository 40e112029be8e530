import { describe, expect, it, vi } from 'vitest';
import { Lazy } from './lazy';

const Part = { name: 'a chunk' };

describe('a part fetched on first use', () => {
  it('is fetched once however often it is wanted, and is there once it has arrived', async () => {
    const fetch = vi.fn(async () => Part);
    const lazy = new Lazy(fetch);
    expect(lazy.current).toBeUndefined();
    const [first, second] = await Promise.all([lazy.load(), lazy.load()]);
    expect([first, second, lazy.current]).toEqual([Part, Part, Part]);
    await lazy.load();
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('is fetched again after a fetch that failed', async () => {
    const fetch = vi.fn().mockRejectedValueOnce(new Error('chunk missing')).mockResolvedValue(Part);
    const lazy = new Lazy(fetch);
    await expect(lazy.load()).rejects.toThrow('chunk missing');
    expect(lazy.current).toBeUndefined();
    expect(await lazy.load()).toBe(Part);
    expect(fetch).toHaveBeenCalledTimes(2);
  });
});
