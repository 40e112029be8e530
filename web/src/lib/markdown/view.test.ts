import { describe, expect, it, onTestFinished, vi } from 'vitest';
import { renderMarkdown } from './render';
import { BLOCKS_PER_GROUP, DRAW_BUDGET_MS, FRAME_BUDGET_CHARS, MarkdownView, pacedFrames, type FrameClock } from './view';

/** Frames that come only when the test says so. */
function manualClock() {
  const waiting = new Map<number, () => void>();
  let next = 1;
  const clock: FrameClock = {
    request: (run) => {
      waiting.set(next, run);
      return next++;
    },
    cancel: (id) => void waiting.delete(id),
  };
  return {
    clock,
    pending: () => waiting.size,
    frame() {
      const runs = [...waiting.values()];
      waiting.clear();
      runs.forEach((run) => run());
    },
  };
}

const flat = (html: string) => html.replace(/\n/g, '');

function setup(ondraw?: () => void) {
  const root = document.createElement('div');
  const frames = manualClock();
  const reports = manualClock();
  const view = new MarkdownView(root, frames.clock, ondraw, reports.clock);
  return { root, frames, reports, view };
}

describe('MarkdownView', () => {
  const answer = '# Title\n\nFirst **bold** paragraph.\n\n- one\n- two\n\n```js\nx = 1;\n```\n\nThe end.';

  it('draws a streamed answer once per frame, keeps finished blocks and ends as the whole render', () => {
    const { root, frames, view } = setup();
    for (let i = 1; i <= 40; i++) view.show(answer.slice(0, i), true);
    // Forty fragments, nothing drawn yet and a single frame asked for.
    expect(root.textContent).toBe('');
    expect(frames.pending()).toBe(1);
    frames.frame();
    expect(root.textContent).toContain('First bold');
    const title = root.querySelector('h1');
    for (let i = 41; i < answer.length; i += 5) view.show(answer.slice(0, i), true);
    frames.frame();
    // The heading was finished before: the same node, not a re-rendered copy.
    expect(root.querySelector('h1')).toBe(title);
    // The end is drawn at once, without waiting for a frame.
    view.show(answer, false);
    expect(frames.pending()).toBe(0);
    expect(view.settled).toBe(true);
    const unwrapped = [...root.querySelectorAll('.block')].map((block) => block.innerHTML).join('');
    expect(flat(unwrapped)).toBe(flat(renderMarkdown(answer)));
  });

  it('tells of each draw in the frame that shows it, and of nothing else', () => {
    const seen: string[] = [];
    const { root, frames, reports, view } = setup(() => seen.push(root.textContent!.trim()));
    view.show('Первые', true);
    view.show('Первые слова', true);
    expect(seen).toEqual([]);
    frames.frame();
    expect(seen).toEqual(['Первые слова']);
    // The same text again draws nothing.
    view.show('Первые слова', true);
    frames.frame();
    expect(reports.pending()).toBe(0);
    // Drawn at once, told of on the next frame: reading the layout then does not force it now.
    view.show('Первые слова и', false);
    view.show('Первые слова и конец', false);
    expect(root.textContent!.trim()).toBe('Первые слова и конец');
    expect(seen).toEqual(['Первые слова']);
    reports.frame();
    expect(seen).toEqual(['Первые слова', 'Первые слова и конец']);
    expect(reports.pending()).toBe(0);
  });

  it('marks the block that ends what is drawn only while the tail is empty', () => {
    const { root, frames, reports, view } = setup();
    const ends = () => root.querySelectorAll('.block.end').length;
    const long = Array.from({ length: 300 }, (_, i) => `Paragraph ${i} with a few words in it.`).join('\n\n');
    // A burst larger than a frame takes (a clock that runs out at once): finished blocks first, the
    // tail still empty.
    let now = 0;
    const clock = vi.spyOn(performance, 'now').mockImplementation(() => (now += DRAW_BUDGET_MS));
    view.show(long, true);
    frames.frame();
    clock.mockRestore();
    expect(root.lastElementChild!.innerHTML).toBe('');
    expect(ends()).toBe(1);
    const groups = root.querySelectorAll(':scope > .group');
    expect(groups[groups.length - 1]!.lastElementChild!.classList.contains('end')).toBe(true);
    let guard = 0;
    while (!view.settled && guard++ < 100) reports.frame();
    // The tail holds the last paragraph now: it ends the answer and no block is marked.
    expect(root.lastElementChild!.textContent).toContain('Paragraph 299');
    expect(ends()).toBe(0);
  });

  it('spreads a long burst over frames and starts over when the text is replaced', () => {
    const { root, frames, reports, view } = setup();
    const long = Array.from({ length: 3000 }, (_, i) => `Paragraph ${i} with some words in it.`).join('\n\n');
    expect(long.length).toBeGreaterThan(30 * FRAME_BUDGET_CHARS);
    // A clock by which every piece of work takes a draw's whole time.
    let now = 0;
    const clock = vi.spyOn(performance, 'now').mockImplementation(() => (now += DRAW_BUDGET_MS));
    onTestFinished(() => clock.mockRestore());
    view.show(long, false);
    // Part is on screen at once, the rest follows frame by frame.
    expect(view.settled).toBe(false);
    expect(root.querySelectorAll('p').length).toBeGreaterThan(0);
    expect(root.querySelectorAll('p').length).toBeLessThan(3000);
    // The rest comes on every frame, not at the pace of a stream's draws.
    let guard = 0;
    while (!view.settled && guard++ < 500) reports.frame();
    expect(frames.pending()).toBe(0);
    expect(root.querySelectorAll('p')).toHaveLength(3000);
    expect(root.textContent).toBe(new DOMParser().parseFromString(renderMarkdown(long), 'text/html').body.textContent);

    // An error note replaces the text: nothing of the old answer stays.
    view.show('⚠ broken', false);
    expect(root.textContent?.trim()).toBe('⚠ broken');
  });

  it('keeps finished blocks in groups of a fixed size and starts over with a new group', () => {
    const { root, frames, view } = setup();
    const paragraphs = Array.from({ length: 2 * BLOCKS_PER_GROUP + 5 }, (_, i) => `Paragraph ${i}.`);
    // One paragraph finished per draw, as a stream finishes them.
    for (let i = 1; i <= paragraphs.length; i++) {
      view.show(paragraphs.slice(0, i).join('\n\n'), true);
      frames.frame();
    }
    const sizes = () =>
      [...root.children].filter((e) => !e.classList.contains('room')).map((e) => (e.classList.contains('group') ? e.children.length : 'tail'));
    expect(sizes()).toEqual([BLOCKS_PER_GROUP, BLOCKS_PER_GROUP, 4, 'tail']);
    expect(root.textContent!.replace(/\n/g, '')).toBe(paragraphs.join(''));
    view.show('Other.\n\nAnswer.', false);
    expect(sizes()).toEqual([1, 'tail']);
    expect(root.textContent!.replace(/\n/g, '')).toBe('Other.Answer.');
  });

  it('sanitises the tail as well as finished blocks', () => {
    const { root, frames, view } = setup();
    view.show('ok\n\n<img src=x onerror=alert(1)> [a](javascript:alert(1))', true);
    frames.frame();
    expect(root.querySelector('img, [onerror]')).toBeNull();
    expect(root.querySelector('a[href]')).toBeNull();
    expect(root.textContent).toContain('<img src=x onerror=alert(1)>');
  });
});

describe('pacedFrames', () => {
  it('runs the next frame no sooner than the interval after the last one, and cancels while waiting', () => {
    vi.useFakeTimers();
    try {
      let now = 1000;
      const frames = manualClock();
      const paced = pacedFrames(frames.clock, 66, () => now);
      const ran: number[] = [];
      paced.request(() => ran.push(now));
      frames.frame();
      expect(ran).toEqual([1000]);

      now = 1010;
      paced.request(() => ran.push(now));
      expect(frames.pending()).toBe(0); // waiting out the interval, no frame asked for yet
      now = 1066;
      vi.advanceTimersByTime(56);
      frames.frame();
      expect(ran).toEqual([1000, 1066]);

      now = 1080;
      const id = paced.request(() => ran.push(now));
      paced.cancel(id);
      vi.advanceTimersByTime(100);
      frames.frame();
      expect(ran).toEqual([1000, 1066]);
    } finally {
      vi.useRealTimers();
    }
  });
});
