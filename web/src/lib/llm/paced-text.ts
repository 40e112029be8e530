// A streamed answer gathered outside the page's reactive state and handed on at the pace it is drawn.
//
// A model server may send a fragment every few milliseconds. Each write into the reactive message wakes
// the page's effects although the view draws at most every STREAM_DRAW_INTERVAL_MS; so fragments are
// gathered in a plain string and handed on once per draw interval: the first at once, the rest when the
// interval since the previous hand-over has passed. `flush` hands on what has come at once, for whoever
// needs the whole text now (the end of the answer, saving it).

import { STREAM_DRAW_INTERVAL_MS } from '../markdown/view';

export class PacedText {
  #text = '';
  #handed = '';
  #last = -Infinity;
  #timer: ReturnType<typeof setTimeout> | null = null;
  #hand: (text: string) => void;
  #interval: number;
  #now: () => number;

  constructor(hand: (text: string) => void, interval = STREAM_DRAW_INTERVAL_MS, now: () => number = () => performance.now()) {
    this.#hand = hand;
    this.#interval = interval;
    this.#now = now;
  }

  /** Everything pushed so far. */
  get text(): string {
    return this.#text;
  }

  push(piece: string): void {
    this.#text += piece;
    if (this.#timer !== null) return;
    const wait = this.#last + this.#interval - this.#now();
    if (wait > 0) this.#timer = setTimeout(() => this.flush(), wait);
    else this.flush();
  }

  flush(): void {
    if (this.#timer !== null) clearTimeout(this.#timer);
    this.#timer = null;
    this.#last = this.#now();
    if (this.#text === this.#handed) return;
    this.#handed = this.#text;
    this.#hand(this.#text);
  }
}
