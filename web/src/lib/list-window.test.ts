import { describe, expect, it } from 'vitest';
import { keptWindow, listWindow } from './list-window';

const even = (n: number, h = 100) => Array.from({ length: n }, () => h);

describe('listWindow', () => {
  it.each([
    // heights, scrollTop, viewport, overscan -> start, end, before, after (gap 10)
    ['an empty list', [], 0, 500, 0, 0, 0, 0, 0],
    ['a list shorter than the viewport: all of it', even(3), 0, 500, 500, 0, 3, 0, 0],
    ['the top of a long one: one viewport, one more below', even(100), 0, 300, 300, 0, 6, 0, 94 * 110],
    ['the middle, one viewport of room either side', even(100), 5500, 330, 330, 47, 57, 47 * 110, 43 * 110],
    ['scrolled past the end: the end', even(100), 1e9, 330, 0, 96, 100, 96 * 110, 0],
  ])('%s', (_, heights, scrollTop, viewport, overscan, start, end, before, after) => {
    expect(listWindow(heights as number[], 10, scrollTop, viewport, overscan)).toEqual({ start, end, before, after });
  });

  it('keeps the drawn items exactly where the whole list would have them', () => {
    const heights = Array.from({ length: 300 }, (_, i) => 40 + ((i * 37) % 200));
    const total = heights.reduce((a, b) => a + b, 0) + 8 * 299;
    for (const scrollTop of [0, 777, 12_345, total]) {
      const w = listWindow(heights, 8, scrollTop, 600, 600);
      const drawn = heights.slice(w.start, w.end).reduce((a, b) => a + b, 0) + 8 * (w.end - w.start - 1);
      expect(w.before + drawn + w.after).toBe(total);
      const tops = heights.map((_, i) => heights.slice(0, i).reduce((a, b) => a + b, 0) + 8 * i);
      expect(w.before).toBe(tops[w.start]);
      // What the viewport shows is drawn.
      const top = Math.min(scrollTop, total - 600);
      expect(tops[w.start]!).toBeLessThanOrEqual(top);
      expect(w.end === 300 || tops[w.end]! > top + 600).toBe(true);
    }
  });
});

describe('keptWindow', () => {
  const heights = even(100);
  const at = (scrollTop: number, overscan: number) => listWindow(heights, 10, scrollTop, 330, overscan);

  it('keeps what is drawn while it lies within twice the overscan, and always the near items', () => {
    const near = at(5500, 330);
    const far = at(5500, 660);
    // Drawn a little further up before: kept.
    expect(keptWindow(heights, 10, { start: near.start - 2, end: near.end - 1 }, near, far)).toMatchObject({ start: near.start - 2, end: near.end });
    // Drawn far away (another chat, a jump): the near items only.
    expect(keptWindow(heights, 10, { start: 0, end: 5 }, near, far)).toEqual(near);
    const kept = keptWindow(heights, 10, { start: far.start, end: far.end }, near, far);
    expect(kept).toEqual(far);
  });
});
