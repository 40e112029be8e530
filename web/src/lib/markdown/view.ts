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
// A long answer draws only the groups near what is seen (and its first one);
// the others are two boxes of their height, one above and one below, and are
// rendered when they come near. A group once drawn keeps its measured box, so
// it comes back exactly where it was; one never drawn is given a height from
// the characters it holds, and when it is drawn the text under the reader is
// kept where it is. So a very long answer holds a few screens of elements,
// and the part of it nobody looks at is never rendered at all.

import { IncrementalMarkdown, type FinishedBlock } from './render';

/** Unfinished text taken on in one go at most: a few milliseconds in chromium. */
export const FRAME_BUDGET_CHARS = 2000;

/** Time one draw may spend on a backlog of text, in ms: half a frame. */
export const DRAW_BUDGET_MS = 8;

/**
 * While a backlog is taken on, what is drawn follows it this often, in ms; the frames between only
 * take on text. Drawing a group costs far more than finding its blocks, and a backlog moves on past
 * most of what it would draw.
 */
export const BACKLOG_DRAW_INTERVAL_MS = 200;

/** Finished blocks per group. */
export const BLOCKS_PER_GROUP = 16;

/**
 * Characters of the answer per group at most (a group closes once it holds this many): about a
 * screen, so that an answer drawn in large pieces (a stored one, or a burst) still has groups small
 * enough to be given up one at a time.
 */
export const GROUP_CHARS = 3000;

/** Groups this near what is seen (in heights of the scrolling area) are drawn... */
export const DRAWN_SCREENS = 1;
/** ...and those drawn stay until they are this far. */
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

/**
 * A streamed text longer than this is taken on at most every HUGE_DRAW_INTERVAL_MS. Each new version
 * of a growing text is read whole once (to see that it still extends what is finished), and the
 * engine copies a text built of appended pieces into one string to read it: megabytes a time.
 */
export const HUGE_TEXT_CHARS = 1_000_000;
export const HUGE_DRAW_INTERVAL_MS = 500;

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

/** Finished blocks drawn together; see the top of the file. */
interface Group {
  /** The renderer's blocks it holds. */
  first: number;
  count: number;
  /** Characters of the answer it holds. */
  chars: number;
  /** Its box's height and the space between it and the box above, measured or guessed. */
  height: number;
  gap: number;
  sized: boolean;
  spaced: boolean;
  /** Its element while drawn. */
  el: HTMLElement | null;
}

/** Heights given to groups never drawn while nothing is measured yet: about a line per 45 characters. */
const FIRST_GUESS_PX_PER_CHAR = 0.45;

export class MarkdownView {
  #root: HTMLElement;
  #clock: FrameClock;
  #renderer = new IncrementalMarkdown();
  #tail: HTMLElement;
  #tailHtml = '';
  /** Blocks of the renderer already in groups. */
  #shown = 0;
  #groups: Group[] = [];
  /** The drawn groups after the first: [start, end). */
  #window = { start: 1, end: 1 };
  /** The room of the groups not drawn above and below the window. */
  #above: HTMLElement;
  #below: HTMLElement;
  #roomCss = new Map<HTMLElement, string>();
  /** Sums over the groups measured, for the guesses. */
  #measuredChars = 0;
  #measuredHeight = 0;
  #measuredGaps = 0;
  #gapCount = 0;
  /** The space between the last group and the tail, as last measured. */
  #tailGap = 0;
  #last: FinishedBlock | undefined;
  /** When the groups and the tail were last put in place. */
  #placedAt = -Infinity;
  /** A draw done at once left the groups to be put in place once the page's update is done. */
  #placing = false;
  #text = '';
  #streaming = false;
  #drawn: string | null = null;
  #frame: { id: number; clock: FrameClock } | null = null;
  #scroller: HTMLElement | null | undefined;
  #onscroll = () => this.#place(this.#atEnd());
  /** The frame that will tell of a draw done outside one. */
  #reporting: number | null = null;
  #frames: FrameClock;
  #hugeClock: FrameClock;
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
    this.#hugeClock = pacedFrames(frames, HUGE_DRAW_INTERVAL_MS);
    this.#tail = this.#block();
    this.#above = this.#room();
    this.#below = this.#room();
    root.append(this.#tail);
  }

  /**
   * A new text; while streaming it is drawn on the next frame, otherwise now.
   * Either way a long stretch not yet drawn is spread over several frames.
   */
  show(text: string, streaming: boolean): void {
    this.#text = text;
    this.#streaming = streaming;
    if (!streaming) {
      this.#cancel();
      this.#draw(false);
    } else {
      this.#schedule(this.#streamClock());
    }
  }

  #streamClock(): FrameClock {
    return this.#text.length > HUGE_TEXT_CHARS ? this.#hugeClock : this.#clock;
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
    this.#scroller?.removeEventListener('scroll', this.#onscroll);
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

  #room(): HTMLElement {
    const el = document.createElement('div');
    el.className = 'room';
    el.setAttribute('aria-hidden', 'true');
    return el;
  }

  /** The area the answer scrolls in, once it is in the page; it is listened to from then on. */
  #scrolling(): HTMLElement | null {
    if (this.#scroller === undefined && this.#root.isConnected) {
      this.#scroller = scrollingAncestor(this.#root);
      this.#scroller?.addEventListener('scroll', this.#onscroll, { passive: true });
    }
    return this.#scroller ?? null;
  }

  /** New finished blocks join the last group until it is full, then a new one. */
  #addBlock(index: number): void {
    const blocks = this.#renderer.blocks;
    const block = blocks[index]!;
    const last = this.#groups[this.#groups.length - 1];
    if (last && last.count < BLOCKS_PER_GROUP && block.id - blocks[last.first]!.id < GROUP_CHARS) {
      last.count++;
      last.chars = block.end - blocks[last.first]!.id;
      return;
    }
    // The group before is full: a guess made for it now is kept until it is drawn.
    if (last && !last.sized) last.height = this.#guessHeight(last.chars);
    this.#groups.push({
      first: index,
      count: 1,
      chars: block.end - block.id,
      height: 0,
      gap: this.#gapCount === 0 ? 0 : this.#measuredGaps / this.#gapCount,
      sized: false,
      spaced: false,
      el: null,
    });
  }

  #guessHeight(chars: number): number {
    return chars * (this.#measuredChars === 0 ? FIRST_GUESS_PX_PER_CHAR : this.#measuredHeight / this.#measuredChars);
  }

  #height(index: number): number {
    const group = this.#groups[index]!;
    // The group still filling has no kept guess: it grows.
    if (!group.sized && index === this.#groups.length - 1) return this.#guessHeight(group.chars);
    return group.height;
  }

  /** A group's element holds all of its blocks. */
  #fill(group: Group): HTMLElement {
    if (!group.el) {
      group.el = document.createElement('div');
      group.el.className = 'group';
    }
    const r = this.#renderer;
    for (let i = group.el.childElementCount; i < group.count; i++) {
      const el = this.#block();
      el.innerHTML = r.html(r.blocks[group.first + i]!);
      group.el.append(el);
    }
    return group.el;
  }

  /** The room of groups [from, to) that are not drawn: their heights and the gaps between them. */
  #fillRoom(room: HTMLElement, from: number, to: number, after: number): void {
    let height = '';
    let margin = '';
    if (from < to) {
      let px = 0;
      for (let i = from; i < to; i++) px += this.#height(i) + (i > from ? this.#groups[i]!.gap : 0);
      // The space it leaves above and below is the space its groups' margins made there: set on its
      // own margins, it merges with its neighbours' as theirs did.
      height = `${px}px`;
      margin = `${this.#groups[from]!.gap}px 0 ${after}px`;
    }
    // Unchanged, it is left alone: a style set again is a style to work out again.
    const css = height && `height: ${height}; margin: ${margin}`;
    if (this.#roomCss.get(room) === css) return;
    this.#roomCss.set(room, css);
    room.style.cssText = css;
  }

  /** Where each group starts, from the first group's top, as far as the measures and guesses go. */
  #tops(): number[] {
    const tops = [0];
    for (let i = 1; i <= this.#groups.length; i++) {
      tops.push(tops[i - 1]! + this.#height(i - 1) + (i < this.#groups.length ? this.#groups[i]!.gap : 0));
    }
    return tops;
  }

  /**
   * Draws the groups near what is seen and lets go of those far from it. `following`: the reader
   * is at the end, which is where the list will be after this draw. The first drawn group the reader
   * sees stays where it is on screen, however the heights of what was drawn above it differ from
   * their guesses. Which groups are near is found from those heights, so once the drawn ones are
   * measured it is found again: guesses too tall would leave part of the screen undrawn.
   */
  #place(following: boolean): void {
    const groups = this.#groups;
    const n = groups.length;
    if (n === 0) return;
    const first = groups[0]!;
    if (first.el === null || !first.el.isConnected) this.#root.insertBefore(this.#fill(first), this.#root.firstChild);
    else this.#fill(first);
    const scroller = n > 2 ? this.#scrolling() : null;
    const seen = scroller?.clientHeight ?? 0;
    if (!scroller || seen === 0) {
      this.#drawGroups(1, n);
      return;
    }
    const box = scroller.getBoundingClientRect();
    let anchor: { el: HTMLElement; top: number } | null = null;
    if (!following) {
      const w = this.#window;
      for (const g of [first, ...groups.slice(w.start, w.end)]) {
        const rect = g.el?.getBoundingClientRect();
        if (rect && rect.bottom > box.top) {
          anchor = { el: g.el!, top: rect.top };
          break;
        }
      }
    }
    for (let round = 0; round < 3; round++) {
      const { start, end } = this.#near(following, seen, box.top - first.el!.getBoundingClientRect().top);
      if (round > 0 && start === this.#window.start && end === this.#window.end) break;
      this.#drawGroups(start, end);
      this.#measure(start, end);
      if (anchor?.el.isConnected) {
        const top = anchor.el.getBoundingClientRect().top;
        if (Math.abs(top - anchor.top) >= 0.5) {
          scroller.scrollTop += top - anchor.top;
          this.#root.dispatchEvent(new Event(KEPT_IN_PLACE, { bubbles: true }));
        }
        anchor.top = anchor.el.getBoundingClientRect().top;
      }
    }
  }

  /** The groups to draw when what is seen starts `top` px below the first group's top. */
  #near(following: boolean, seen: number, top: number): { start: number; end: number } {
    const n = this.#groups.length;
    const tops = this.#tops();
    if (following) top = tops[n]! - seen;
    const range = (screens: number) => {
      const from = top - screens * seen;
      const to = top + seen + screens * seen;
      let a = 1;
      while (a < n && tops[a]! + this.#height(a) < from) a++;
      let b = a;
      while (b < n && tops[b]! <= to) b++;
      return { a, b };
    };
    // At the end, or while a backlog is drawn, only what is seen: there is nothing below it, and
    // the text that comes moves on past what is above it.
    const drawn = range(following || this.#renderer.behind ? 0 : DRAWN_SCREENS);
    const kept = range(KEPT_SCREENS);
    let start = drawn.a;
    let end = drawn.b;
    const w = this.#window;
    if (w.start < w.end && w.start < kept.b && w.end > kept.a) {
      start = Math.min(start, Math.max(w.start, kept.a));
      end = Math.max(end, Math.min(w.end, kept.b));
    }
    return { start, end };
  }

  /** Lets go of the groups that leave the window [start, end) and draws those that come, in order. */
  #drawGroups(start: number, end: number): void {
    const groups = this.#groups;
    const n = groups.length;
    const w = this.#window;
    for (let i = w.start; i < w.end; i++) {
      if (i < start || i >= end) {
        groups[i]!.el?.remove();
        groups[i]!.el = null;
      }
    }
    this.#window = { start, end };
    const order: HTMLElement[] = [groups[0]!.el!, this.#above];
    for (let i = start; i < end; i++) order.push(this.#fill(groups[i]!));
    order.push(this.#below, this.#tail);
    let at = this.#root.firstElementChild;
    for (const el of order) {
      if (at !== el) this.#root.insertBefore(el, at);
      else at = at.nextElementSibling;
    }
    const tailGap = this.#tail.firstElementChild ? this.#tailGap : 0;
    this.#fillRoom(this.#above, 1, start, start < n ? groups[start]!.gap : tailGap);
    this.#fillRoom(this.#below, end, n, tailGap);
    this.#markEnd(this.#tailHtml === '' && end === n ? (groups[n - 1]!.el?.lastElementChild ?? null) : null);
  }

  /** Takes the heights of the drawn groups, and the gaps between those drawn side by side. */
  #measure(start: number, end: number): void {
    const drawn = [0, ...Array.from({ length: end - start }, (_, i) => start + i)];
    let previous: { index: number; bottom: number } | null = null;
    for (const index of drawn) {
      const group = this.#groups[index]!;
      const rect = group.el!.getBoundingClientRect();
      if (group.sized) {
        this.#measuredHeight -= group.height;
        this.#measuredChars -= group.chars;
      }
      group.height = rect.height;
      group.sized = true;
      this.#measuredHeight += group.height;
      this.#measuredChars += group.chars;
      if (previous && previous.index === index - 1) {
        const gap = rect.top - previous.bottom;
        if (group.spaced) this.#measuredGaps -= group.gap;
        else this.#gapCount++;
        group.gap = gap;
        group.spaced = true;
        this.#measuredGaps += gap;
      }
      previous = { index, bottom: rect.bottom };
    }
    const next = this.#tail.firstElementChild;
    if (next && end === this.#groups.length && previous) this.#tailGap = next.getBoundingClientRect().top - previous.bottom;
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

  /**
   * The reader sees the end of the scrolling area. Asked only of a text long enough for groups to be
   * left undrawn: reading where the list is lays it out, which most answers need not pay for.
   */
  #atEnd(): boolean {
    const el = this.#text.length > 2 * GROUP_CHARS ? this.#scrolling() : null;
    return el !== null && el.scrollHeight - el.scrollTop - el.clientHeight < 2;
  }

  #draw(inFrame: boolean): void {
    if (this.#text === this.#drawn) return;
    const r = this.#renderer;
    // A draw done at once runs while the page updates the list around it: laying the list out half
    // updated can move it under the reader, so where it is is read once the update is done.
    const following = inFrame && this.#atEnd();
    // A backlog is taken on in pieces of FRAME_BUDGET_CHARS for as long as a frame can spare.
    const started = performance.now();
    do r.update(this.#text, FRAME_BUDGET_CHARS);
    while (r.behind && performance.now() - started < DRAW_BUDGET_MS);
    if (this.#shown > 0 && r.blocks[this.#shown - 1] !== this.#last) {
      // Started over: the text no longer extends what is shown.
      for (const group of this.#groups) group.el?.remove();
      this.#groups = [];
      this.#window = { start: 1, end: 1 };
      this.#measuredChars = this.#measuredHeight = this.#measuredGaps = this.#gapCount = 0;
      this.#shown = 0;
    }
    for (; this.#shown < r.blocks.length; this.#shown++) this.#addBlock(this.#shown);
    this.#last = r.blocks[this.#shown - 1];
    const now = performance.now();
    const drawing = !r.behind || now - this.#placedAt >= BACKLOG_DRAW_INTERVAL_MS;
    if (drawing) {
      this.#placedAt = now;
      if (r.tail !== this.#tailHtml) {
        this.#tailHtml = r.tail;
        this.#tail.innerHTML = r.tail;
      }
      if (inFrame || this.#groups.length <= 2 || !this.#scrolling()) this.#place(following);
      else this.#placeSoon();
    }
    if (r.behind) {
      // More text than one frame should take: the rest on the next frames, as fast as they come.
      // The pacing is for a stream's own fragments; a backlog drawn at its pace would fall behind a
      // fast stream for good.
      this.#drawn = null;
      this.#schedule(this.#frames);
    } else if (r.text !== this.#text) {
      // Text that came while a backlog was taken on: at a stream's pace, or now once it is complete.
      this.#drawn = null;
      this.#schedule(this.#streaming ? this.#streamClock() : this.#frames);
    } else {
      this.#drawn = this.#text;
    }
    if (!drawing) return;
    if (inFrame) this.#ondraw();
    else this.#reportOnFrame();
  }

  #placeSoon(): void {
    if (this.#placing) return;
    this.#placing = true;
    queueMicrotask(() => {
      this.#placing = false;
      this.#place(this.#atEnd());
    });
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
/**
 * Sent up from the answer when it moved the scroll position itself to keep what the reader sees in
 * place as groups above it were drawn: its growth is then already taken by the scroll position.
 */
export const KEPT_IN_PLACE = 'keptinplace';

function scrollingAncestor(el: HTMLElement): HTMLElement | null {
  for (let at = el.parentElement; at; at = at.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(at).overflowY)) return at;
  }
  return null;
}
