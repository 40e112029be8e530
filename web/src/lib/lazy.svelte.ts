// A part of the page that comes in its own chunk, fetched the first time it is wanted, so the page's
// first frame parses only the script of what it shows.

import type { Component } from 'svelte';

// A component of any props.
type AnyComponent = Component<any>;

export class LazyComponent<C extends AnyComponent = AnyComponent> {
  /** The component, once it has arrived. */
  current = $state<C | undefined>();
  #loading: Promise<C> | null = null;

  constructor(private readonly fetch: () => Promise<{ default: C }>) {}

  /** One already in the page's own script. */
  static ready<C extends AnyComponent>(component: C): LazyComponent<C> {
    const lazy = new LazyComponent(() => Promise.resolve({ default: component }));
    lazy.current = component;
    return lazy;
  }

  /** Fetches it once; a fetch that failed is tried again the next time. */
  load(): Promise<C> {
    this.#loading ??= this.fetch().then(
      (module) => (this.current = module.default),
      (error: unknown) => {
        this.#loading = null;
        throw error;
      },
    );
    return this.#loading;
  }
}
