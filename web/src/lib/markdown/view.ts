// Keeps an element showing an answer's Markdown while the answer streams.
//
// Fragments can arrive far more often than the screen is drawn, and each
// render of the open tail costs a lex, a render and a DOMPurify pass whatever
// its size. So a fragment only records the new text; one render per animation
// frame shows whatever has arrived by then. The answer's end is drawn at once.
// Finished blocks get their own element, added once and never touched again.

import { IncrementalMarkdown, type RenderedBlock } from './render';

/** Unfinished text taken on in one go at most: a few milliseconds in chromium. */
export const FRAME_BUDGET_CHARS = 2000;

export interface FrameClock {
  request: (run: () => void) => number;
  cancel: (id: number) => void;
}

const animationFrames: FrameClock = {
  request: (run) =>
    typeof requestAnimationFrame === 'function' ? requestAnimationFrame(run) : (setTimeout(run, 16) as unknown as number),
  cancel: (id) => (typeof cancelAnimationFrame === 'function' ? cancelAnimationFrame(id) : clearTimeout(id)),
};

export class MarkdownView {
  #root: HTMLElement;
  #clock: FrameClock;
  #renderer = new IncrementalMarkdown();
  #tail: HTMLElement;
  #tailHtml = '';
  /** Blocks of the renderer already in the DOM. */
  #shown = 0;
  #last: RenderedBlock | undefined;
  #text = '';
  #drawn: string | null = null;
  #frame: number | null = null;

  constructor(root: HTMLElement, clock: FrameClock = animationFrames) {
    this.#root = root;
    this.#clock = clock;
    this.#tail = this.#block();
    root.append(this.#tail);
  }

  /**
   * A new text; while streaming it is drawn on the next frame, otherwise now.
   * Either way a long stretch not yet drawn is spread over several frames.
   */
  show(text: string, streaming: boolean): void {
    this.#text = text;
    if (!streaming) {
      this.#cancel();
      this.#draw();
    } else {
      this.#schedule();
    }
  }

  #schedule(): void {
    if (this.#frame !== null) return;
    this.#frame = this.#clock.request(() => {
      this.#frame = null;
      this.#draw();
    });
  }

  /** Everything given so far is on screen. */
  get settled(): boolean {
    return this.#frame === null && this.#drawn === this.#text;
  }

  destroy(): void {
    this.#cancel();
  }

  #cancel(): void {
    if (this.#frame !== null) this.#clock.cancel(this.#frame);
    this.#frame = null;
  }

  #block(): HTMLElement {
    const el = document.createElement('div');
    el.className = 'block';
    return el;
  }

  #draw(): void {
    if (this.#text === this.#drawn) return;
    const r = this.#renderer;
    r.update(this.#text, FRAME_BUDGET_CHARS);
    if (this.#shown > 0 && r.blocks[this.#shown - 1] !== this.#last) {
      // Started over: the text no longer extends what is shown.
      while (this.#root.firstChild !== this.#tail) this.#root.firstChild!.remove();
      this.#shown = 0;
    }
    for (; this.#shown < r.blocks.length; this.#shown++) {
      const el = this.#block();
      el.innerHTML = r.blocks[this.#shown]!.html;
      this.#root.insertBefore(el, this.#tail);
      this.#last = r.blocks[this.#shown];
    }
    if (r.tail !== this.#tailHtml) {
      this.#tailHtml = r.tail;
      this.#tail.innerHTML = r.tail;
    }
    if (r.behind) {
      // More finished text than one frame should take: the rest on the next ones.
      this.#drawn = null;
      this.#schedule();
    } else {
      this.#drawn = this.#text;
    }
  }
}
