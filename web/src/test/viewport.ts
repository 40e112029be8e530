// jsdom has no layout and no matchMedia. This stand-in answers width queries
// from a width the test sets and fires "change" when a resize flips them.

type Listener = (event: MediaQueryListEvent) => void;

let width = 1024;
const lists = new Set<FakeMediaQueryList>();

class FakeMediaQueryList extends EventTarget implements MediaQueryList {
  onchange: ((this: MediaQueryList, ev: MediaQueryListEvent) => unknown) | null = null;
  #last: boolean;

  constructor(readonly media: string) {
    super();
    this.#last = this.matches;
  }

  get matches(): boolean {
    const max = /max-width:\s*(\d+)px/.exec(this.media);
    if (max) return width <= Number(max[1]);
    const min = /min-width:\s*(\d+)px/.exec(this.media);
    if (min) return width >= Number(min[1]);
    return /prefers-color-scheme:\s*dark/.test(this.media);
  }

  addListener(listener: Listener): void {
    this.addEventListener('change', listener as EventListener);
  }

  removeListener(listener: Listener): void {
    this.removeEventListener('change', listener as EventListener);
  }

  /** Fires change when the answer flipped, or always when forced (OS theme switch). */
  notify(force = false): void {
    const now = this.matches;
    if (now === this.#last && !force) return;
    this.#last = now;
    const event = Object.assign(new Event('change'), { matches: now, media: this.media });
    this.dispatchEvent(event);
  }
}

export function installMatchMedia(): void {
  window.matchMedia = (query: string) => {
    const list = new FakeMediaQueryList(query);
    lists.add(list);
    return list;
  };
}

export function setViewportWidth(next: number): void {
  width = next;
  for (const list of lists) list.notify();
}

/** Pretends the operating system switched its colour scheme. */
export function fireColorSchemeChange(): void {
  for (const list of lists) if (list.media.includes('prefers-color-scheme')) list.notify(true);
}

export function resetViewport(): void {
  width = 1024;
  lists.clear();
}
