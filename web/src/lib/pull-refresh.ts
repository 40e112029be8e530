// Pull to refresh for the search panels on touch screens. The gesture is a
// small state machine over touch heights; the view it drives (offset and
// refreshing) is an object the caller owns, so a component can hand in a
// reactive one and the tests a plain one.

/** How far the strip follows the finger: a damped share of the distance, capped. */
export const PULL_FACTOR = 0.45;
export const PULL_MAX_PX = 110;
/** Offset at which letting go starts a refresh. */
export const PULL_TRIGGER_PX = 60;
/** The strip's height while a refresh runs, when the finger left it lower. */
export const REFRESHING_MIN_PX = 44;
/** A refresh that answers at once still shows its indicator this long, so it reads as one. */
export const REFRESH_MIN_MS = 600;

export const PULL_TEXTS = {
  refreshing: '⏳',
  release: '↻ отпусти',
  pull: '↓ тяни',
} as const;

export interface PullView {
  offset: number;
  refreshing: boolean;
}

export interface Clock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

const realClock: Clock = {
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

/** Only devices with a touch screen get the gesture. */
export function hasTouchScreen(): boolean {
  return typeof navigator !== 'undefined' && (navigator.maxTouchPoints ?? 0) > 0;
}

export function indicatorHeight(view: PullView): number {
  return view.refreshing ? Math.max(view.offset, REFRESHING_MIN_PX) : view.offset;
}

export function indicatorText(view: PullView): string {
  if (view.refreshing) return PULL_TEXTS.refreshing;
  return view.offset >= PULL_TRIGGER_PX ? PULL_TEXTS.release : PULL_TEXTS.pull;
}

/** At rest the strip is not shown at all. */
export function indicatorVisible(view: PullView): boolean {
  return view.refreshing || view.offset > 0;
}

export class PullRefresh {
  #startY: number | null = null;
  #disposed = false;

  constructor(
    private readonly view: PullView,
    private readonly refresh: () => unknown,
    private readonly clock: Clock = realClock,
  ) {}

  /** True while a touch is being followed (the strip should track it without easing). */
  get tracking(): boolean {
    return this.#startY !== null;
  }

  touchStart(y: number, scrollTop: number): void {
    if (scrollTop > 0 || this.view.refreshing) return;
    this.#startY = y;
  }

  touchMove(y: number, scrollTop: number): void {
    if (this.#startY === null) return;
    const distance = y - this.#startY;
    if (distance <= 0) {
      this.view.offset = 0;
      return;
    }
    if (scrollTop > 0) {
      // The content moved under the finger: this is a scroll, not a pull.
      this.#startY = null;
      this.view.offset = 0;
      return;
    }
    this.view.offset = Math.min(distance * PULL_FACTOR, PULL_MAX_PX);
  }

  /** Touch ended or was cancelled. Resolves when a refresh it started has finished. */
  async touchEnd(): Promise<void> {
    if (this.#startY === null) return;
    this.#startY = null;
    if (this.view.offset >= PULL_TRIGGER_PX) {
      await this.#run();
    } else {
      this.view.offset = 0;
    }
  }

  /** The panel is going away: a refresh still running must not touch its view afterwards. */
  dispose(): void {
    this.#disposed = true;
  }

  async #run(): Promise<void> {
    if (this.view.refreshing) return;
    this.view.refreshing = true;
    const began = this.clock.now();
    try {
      await this.refresh();
    } catch {
      // The panel reports its own failures in its error line.
    }
    const left = REFRESH_MIN_MS - (this.clock.now() - began);
    if (left > 0) await this.clock.sleep(left);
    if (this.#disposed) return;
    this.view.refreshing = false;
    this.view.offset = 0;
  }
}
