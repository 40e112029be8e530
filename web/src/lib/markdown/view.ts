// Keeps an element showing an answer's Markdown while the answer streams.
//
// Fragments can arrive far more often than the screen is drawn, and each
// render of the open tail costs a lex, a render and a DOMPurify pass whatever
// its size. So a fragment only records the new text; one render on an animation
// frame, at most every STREAM_DRAW_INTERVAL_MS, shows whatever has arrived by
// then. The answer's end is drawn at once.
// Finished blocks get their own element, added once and never touched again.
// They are kept in groups of BLOCKS_PER_GROUP: the browser lays out and paints
// an unchanged group as one box, so a draw's cost does not grow with the
// answer's length as it would with every block a direct child of the bubble.
// A group that scrolls far out of sight gives up its content and keeps only
// its box (height and the space around it), and gets it back when it comes
// near again: a very long answer holds a few screens of elements, not all.

import { IncrementalMarkdown, type RenderedBlock } from './render';

/** Unfinished text taken on in one go at most: a few milliseconds in chromium. */
export const FRAME_BUDGET_CHARS = 2000;

/** Time one draw may spend on a backlog of text, in ms: half a frame. */
export const DRAW_BUDGET_MS = 8;

/** Finished blocks per group. */
export const BLOCKS_PER_GROUP = 16;

/**
 * Characters of the answer per group at most (a group closes once it holds this many): about a
 * screen, so that an answer drawn in large pieces (a stored one, or a burst) still has groups small
 * enough to be given up one at a time.
 */
export const GROUP_CHARS = 3000;

/** Groups this far out of sight (in heights of the scrolling area) give up their content. */
export const KEPT_SCREENS = 2;

export interface FrameClock {
  request: (run: () => void) => number;
  cancel: (id: number) => void;
}

export const animationFrames: FrameClock = {
  request: (run) =>
    typeof requestAnimationFrame === 'function' ? requestAnimationFrame(run) : (setTimeout(run, 16) as unknown as number),
  cancel: (id) => (typeof cancelAnimationFrame === 'function' ? cancelAnimationFrame(id) : clearTimeout(id)),
};

/**
 * Streamed text is drawn at most this often. Every draw has a fixed cost (lexing the open tail,
 * sanitising it, layout) whatever the size of what arrived, and nobody reads a growing answer faster
 * than this; without it a slow stream pays that cost on every frame.
 */
export const STREAM_DRAW_INTERVAL_MS = 100;

/** Frames of `inner`, but none sooner than `interval` ms after the previous one ran. */
export function pacedFrames(
  inner: FrameClock,
  interval = STREAM_DRAW_INTERVAL_MS,
  now: () => number = () => performance.now(),
): FrameClock {
  let last = -Infinity;
  let nextId = 1;
  const pending = new Map<number, { timer?: ReturnType<typeof setTimeout>; frame?: number }>();
  const frame = (id: number, run: () => void) => {
    const entry = pending.get(id);
    if (!entry) return;
    entry.frame = inner.request(() => {
      pending.delete(id);
      last = now();
      run();
    });
  };
  return {
    request(run) {
      const id = nextId++;
      pending.set(id, {});
      const wait = last + interval - now();
      if (wait > 0) pending.get(id)!.timer = setTimeout(() => frame(id, run), wait);
      else frame(id, run);
      return id;
    },
    cancel(id) {
      const entry = pending.get(id);
      if (!entry) return;
      if (entry.timer !== undefined) clearTimeout(entry.timer);
      if (entry.frame !== undefined) inner.cancel(entry.frame);
      pending.delete(id);
    },
  };
}

export class MarkdownView {
  #root: HTMLElement;
  #clock: FrameClock;
  #renderer = new IncrementalMarkdown();
  #tail: HTMLElement;
  #tailHtml = '';
  /** Blocks of the renderer already in the DOM. */
  #shown = 0;
  /** The group finished blocks are added to. */
  #group: HTMLElement | null = null;
  #last: RenderedBlock | undefined;
  #text = '';
  #drawn: string | null = null;
  #frame: { id: number; clock: FrameClock } | null = null;
  /** Emptied groups by element: the renderer's blocks they hold. */
  #away = new WeakMap<Element, { first: number; count: number }>();
  #watch: IntersectionObserver | null = null;
  /** The frame that will tell of a draw done outside one. */
  #reporting: number | null = null;
  #frames: FrameClock;
  /** The finished block marked as the answer's end while the tail is empty. */
  #end: Element | null = null;

  #ondraw: () => void;

  /**
   * `ondraw` runs after every draw that changed the element, in the frame that shows the new text:
   * what depends on the answer's size (following it to its end) reads the layout that frame makes
   * anyway. A draw on a frame of `clock` tells of itself in its own task; a draw done at once, in
   * the task that changed the text, tells of itself on the next of `frames`, so that a long text's
   * layout is not forced into that task on top of rendering it.
   */
  constructor(
    root: HTMLElement,
    clock: FrameClock = pacedFrames(animationFrames),
    ondraw: () => void = () => {},
    frames: FrameClock = animationFrames,
  ) {
    this.#root = root;
    this.#clock = clock;
    this.#ondraw = ondraw;
    this.#frames = frames;
    this.#tail = this.#block();
    root.append(this.#tail);
  }

  /**
   * Watches the groups from the third one on: only an answer that long has a group that is neither
   * the first nor the one filling, and most answers are shorter.
   */
  #watched(): IntersectionObserver | null {
    if (this.#watch === null && typeof IntersectionObserver === 'function') {
      const scroller = scrollingAncestor(this.#root);
      if (!scroller) return null;
      this.#watch = new IntersectionObserver((entries) => this.#seen(entries), {
        root: scroller,
        rootMargin: `${KEPT_SCREENS * 100}% 0px`,
      });
    }
    return this.#watch;
  }

  /**
   * A new text; while streaming it is drawn on the next frame, otherwise now.
   * Either way a long stretch not yet drawn is spread over several frames.
   */
  show(text: string, streaming: boolean): void {
    this.#text = text;
    if (!streaming) {
      this.#cancel();
      this.#draw(false);
    } else {
      this.#schedule();
    }
  }

  #schedule(clock = this.#clock): void {
    if (this.#frame !== null) return;
    const id = clock.request(() => {
      this.#frame = null;
      this.#draw(true);
    });
    this.#frame = { id, clock };
  }

  /** Everything given so far is on screen. */
  get settled(): boolean {
    return this.#frame === null && this.#drawn === this.#text;
  }

  destroy(): void {
    this.#cancel();
    this.#watch?.disconnect();
    if (this.#reporting !== null) this.#frames.cancel(this.#reporting);
    this.#reporting = null;
  }

  #cancel(): void {
    if (this.#frame !== null) this.#frame.clock.cancel(this.#frame.id);
    this.#frame = null;
  }

  #block(): HTMLElement {
    const el = document.createElement('div');
    el.className = 'block';
    return el;
  }

  /** The group the next finished block goes to: a new one once the last is full. */
  #openGroup(): HTMLElement {
    const at = this.#renderer.blocks[this.#shown]!.id;
    const full = (group: HTMLElement) =>
      group.childElementCount === BLOCKS_PER_GROUP || at - this.#renderer.blocks[Number(group.dataset.first)]!.id >= GROUP_CHARS;
    if (this.#group === null || full(this.#group)) {
      this.#group = document.createElement('div');
      this.#group.className = 'group';
      this.#group.dataset.first = String(this.#shown);
      this.#root.insertBefore(this.#group, this.#tail);
      if (this.#watch) this.#watch.observe(this.#group);
      else if (this.#root.childElementCount > 3) {
        for (const group of this.#root.children) if (group !== this.#tail) this.#watched()?.observe(group);
      }
    }
    return this.#group;
  }

  /**
   * Far groups give up their content, near ones get it back. The first group and the one still
   * filling always keep theirs, so an emptied group has a group on either side: the space between
   * it and them, measured while its content was there, becomes its own margins, which is the space
   * its content's margins made there.
   */
  #seen(entries: IntersectionObserverEntry[]): void {
    for (const entry of entries) {
      const group = entry.target as HTMLElement;
      const away = this.#away.get(group);
      if (entry.isIntersecting && away) this.#bringBack(group, away);
      else if (!entry.isIntersecting && !away && group !== this.#group && group !== this.#root.firstChild) {
        this.#sendAway(group);
      }
    }
  }

  #sendAway(group: HTMLElement): void {
    const prev = group.previousElementSibling;
    const next = group.nextElementSibling;
    if (!prev || !next?.classList.contains('group')) return;
    const box = group.getBoundingClientRect();
    const above = box.top - prev.getBoundingClientRect().bottom;
    const below = next.getBoundingClientRect().top - box.bottom;
    this.#away.set(group, { first: Number(group.dataset.first), count: group.childElementCount });
    group.style.height = `${box.height}px`;
    group.style.margin = `${above}px 0 ${below}px`;
    group.replaceChildren();
  }

  #bringBack(group: HTMLElement, away: { first: number; count: number }): void {
    this.#away.delete(group);
    const blocks = this.#renderer.blocks.slice(away.first, away.first + away.count).map((b) => {
      const el = this.#block();
      el.innerHTML = b.html;
      return el;
    });
    group.replaceChildren(...blocks);
    group.style.height = '';
    group.style.margin = '';
  }

  /**
   * The answer's last element loses its bottom margin. A class set here rather than a selector that
   * looks past the tail: such a selector makes every replacement of the tail restyle every block.
   */
  #markEnd(block: Element | null): void {
    if (block === this.#end) return;
    this.#end?.classList.remove('end');
    block?.classList.add('end');
    this.#end = block;
  }

  #draw(inFrame: boolean): void {
    if (this.#text === this.#drawn) return;
    const r = this.#renderer;
    // A backlog is taken on in pieces of FRAME_BUDGET_CHARS for as long as a frame can spare.
    const started = performance.now();
    do r.update(this.#text, FRAME_BUDGET_CHARS);
    while (r.behind && performance.now() - started < DRAW_BUDGET_MS);
    if (this.#shown > 0 && r.blocks[this.#shown - 1] !== this.#last) {
      // Started over: the text no longer extends what is shown.
      this.#watch?.disconnect();
      this.#watch = null;
      while (this.#root.firstChild !== this.#tail) this.#root.firstChild!.remove();
      this.#shown = 0;
      this.#group = null;
    }
    for (; this.#shown < r.blocks.length; this.#shown++) {
      const el = this.#block();
      el.innerHTML = r.blocks[this.#shown]!.html;
      this.#openGroup().append(el);
      this.#last = r.blocks[this.#shown];
    }
    if (r.tail !== this.#tailHtml) {
      this.#tailHtml = r.tail;
      this.#tail.innerHTML = r.tail;
    }
    this.#markEnd(r.tail === '' ? (this.#group?.lastElementChild ?? null) : null);
    if (r.behind) {
      // More finished text than one frame should take: the rest on the next frames, as fast as they
      // come. The pacing is for a stream's own fragments; a backlog drawn at its pace would fall
      // behind a fast stream for good.
      this.#drawn = null;
      this.#schedule(this.#frames);
    } else {
      this.#drawn = this.#text;
    }
    if (inFrame) this.#ondraw();
    else this.#reportOnFrame();
  }

  #reportOnFrame(): void {
    if (this.#reporting !== null) return;
    this.#reporting = this.#frames.request(() => {
      this.#reporting = null;
      this.#ondraw();
    });
  }
}

/** The nearest ancestor that scrolls its content, if any. */
function scrollingAncestor(el: HTMLElement): HTMLElement | null {
  for (let at = el.parentElement; at; at = at.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(at).overflowY)) return at;
  }
  return null;
}
