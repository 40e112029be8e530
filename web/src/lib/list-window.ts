// Which messages of a long chat are drawn. A chat keeps every message as data but the page draws only
// the bubbles near what is seen, with the space of the others kept as padding above and below them, so
// the page's DOM, layout and memory are bounded by the window rather than by the chat.

/** The drawn stretch: items [start, end), and the room the others take above and below it. */
export interface ListWindow {
  start: number;
  end: number;
  before: number;
  after: number;
}

/**
 * Items that reach into the viewport or within `overscan` px of it, by their heights (measured, or
 * estimated for those never drawn), laid out one after another with `gap` between them. `scrollTop`
 * past the end is taken as the end.
 */
export function listWindow(
  heights: readonly number[],
  gap: number,
  scrollTop: number,
  viewport: number,
  overscan: number,
): ListWindow {
  const n = heights.length;
  if (n === 0) return { start: 0, end: 0, before: 0, after: 0 };
  const total = heights.reduce((sum, h) => sum + h, 0) + gap * (n - 1);
  const top = Math.max(0, Math.min(scrollTop, total - viewport));
  const from = top - overscan;
  const to = top + viewport + overscan;
  let start = 0;
  let at = 0; // the top of item `start`
  while (start < n - 1 && at + heights[start]! < from) {
    at += heights[start]! + gap;
    start++;
  }
  const before = at;
  let end = start;
  while (end < n && at <= to) {
    at += heights[end]! + gap;
    end++;
  }
  // The last drawn item ends at `at - gap`; the rest take what is left, the gap before them included.
  return { start, end, before, after: end === n ? 0 : total - at + gap };
}

/**
 * The window to draw next, given the one drawn now: it always holds `near` (the items within the
 * overscan), and keeps what is drawn already as long as it lies within `far` (twice the overscan),
 * so that bubbles at the window's edges are not dropped and drawn again as heights settle.
 */
export function keptWindow(
  heights: readonly number[],
  gap: number,
  drawn: { start: number; end: number },
  near: ListWindow,
  far: ListWindow,
): ListWindow {
  // Drawn somewhere else (another chat, a jump): nothing to keep.
  if (drawn.end <= near.start || drawn.start >= near.end) return near;
  const start = Math.min(Math.max(drawn.start, far.start), near.start);
  const end = Math.max(Math.min(drawn.end, far.end), near.end);
  let before = 0;
  for (let i = 0; i < start; i++) before += heights[i]! + gap;
  let after = 0;
  for (let i = end; i < heights.length; i++) after += heights[i]! + gap;
  return { start, end, before, after };
}

/** Scrolled this close to the end, the list counts as following it. */
export const END_SLACK_PX = 2;

export function atEnd(list: { scrollTop: number; scrollHeight: number; clientHeight: number }): boolean {
  return list.scrollHeight - list.scrollTop - list.clientHeight <= END_SLACK_PX;
}
