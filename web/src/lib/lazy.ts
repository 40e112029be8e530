// A part of the page that comes in its own chunk, fetched the first time it is wanted, so the page's
// first frame parses only the script of what it shows.

export class Lazy<T> {
  /** The part, once it has arrived. */
  current: T | undefined;
  #loading: Promise<T> | null = null;

  constructor(private readonly fetch: () => Promise<T>) {}

  /** One already in the page's own script. */
  static ready<T>(value: T): Lazy<T> {
    const lazy = new Lazy<T>(() => Promise.resolve(value));
    lazy.current = value;
    return lazy;
  }

  /** Fetches it once; a fetch that failed is tried again the next time. */
  load(): Promise<T> {
    this.#loading ??= this.fetch().then(
      (value) => (this.current = value),
      (error: unknown) => {
        this.#loading = null;
        throw error;
      },
    );
    return this.#loading;
  }
}
