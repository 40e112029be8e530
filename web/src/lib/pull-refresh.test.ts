import { describe, expect, it, vi } from 'vitest';
import {
  indicatorHeight,
  indicatorText,
  indicatorVisible,
  PullRefresh,
  type Clock,
  type PullView,
} from './pull-refresh';

// A clock the test moves by hand; sleep resolves once the time has been advanced far enough.
function manualClock() {
  let time = 0;
  const sleepers: { until: number; wake: () => void }[] = [];
  const clock: Clock = {
    now: () => time,
    sleep: (ms) => new Promise((wake) => sleepers.push({ until: time + ms, wake })),
  };
  return {
    clock,
    advance(ms: number) {
      time += ms;
      for (const s of sleepers.splice(0)) {
        if (s.until <= time) s.wake();
        else sleepers.push(s);
      }
    },
  };
}

function setup(refresh: () => unknown = () => undefined) {
  const view: PullView = { offset: 0, refreshing: false };
  const time = manualClock();
  const spy = vi.fn(refresh);
  const pull = new PullRefresh(view, spy, time.clock);
  return { view, pull, refresh: spy, time };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('pulling', () => {
  it('follows 0.45 of the distance, capped at 110 px', () => {
    const { view, pull } = setup();
    pull.touchStart(100, 0);
    for (const [y, offset] of [
      [200, 45],
      [250, 67.5],
      [344, 109.8],
      [600, 110],
    ] as const) {
      pull.touchMove(y, 0);
      expect(view.offset).toBeCloseTo(offset);
    }
  });

  it('150 px starts a refresh on release; 120 px (54 px) springs back', async () => {
    const short = setup();
    short.pull.touchStart(0, 0);
    short.pull.touchMove(120, 0);
    expect(short.view.offset).toBeCloseTo(54);
    await short.pull.touchEnd();
    expect(short.view).toEqual({ offset: 0, refreshing: false });
    expect(short.refresh).not.toHaveBeenCalled();

    const long = setup();
    long.pull.touchStart(0, 0);
    long.pull.touchMove(150, 0);
    expect(long.view.offset).toBeCloseTo(67.5);
    void long.pull.touchEnd();
    expect(long.refresh).toHaveBeenCalledTimes(1);
    expect(long.view.refreshing).toBe(true);
  });

  it('moving back above the start resets the offset but keeps following the touch', async () => {
    const { view, pull, refresh } = setup();
    pull.touchStart(100, 0);
    pull.touchMove(250, 0);
    pull.touchMove(90, 0);
    expect(view.offset).toBe(0);
    pull.touchMove(250, 0);
    expect(view.offset).toBeCloseTo(67.5);
    void pull.touchEnd();
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  it('ignores touches that start below the top and forgets one when the panel scrolls', async () => {
    const { view, pull, refresh } = setup();
    pull.touchStart(0, 30);
    pull.touchMove(300, 30);
    expect(view.offset).toBe(0);
    await pull.touchEnd();

    pull.touchStart(0, 0);
    pull.touchMove(100, 0);
    pull.touchMove(300, 12);
    expect(view.offset).toBe(0);
    pull.touchMove(400, 0);
    expect(view.offset).toBe(0);
    await pull.touchEnd();
    expect(refresh).not.toHaveBeenCalled();
  });
});

describe('refreshing', () => {
  it('keeps the indicator for at least 600 ms after a fast refresh', async () => {
    const { view, pull, time } = setup();
    pull.touchStart(0, 0);
    pull.touchMove(200, 0);
    const done = pull.touchEnd();
    await settle();
    time.advance(599);
    await settle();
    expect(view.refreshing).toBe(true);
    time.advance(1);
    await done;
    expect(view).toEqual({ offset: 0, refreshing: false });
  });

  it('a slow refresh ends as soon as it finishes, even when it fails', async () => {
    let finish!: (v?: unknown) => void;
    const { view, pull, time } = setup(
      () =>
        new Promise((_, reject) => {
          finish = reject;
        }),
    );
    pull.touchStart(0, 0);
    pull.touchMove(200, 0);
    const done = pull.touchEnd();
    time.advance(2000);
    finish(new Error('offline'));
    await done;
    expect(view).toEqual({ offset: 0, refreshing: false });
  });

  it('never starts a second refresh while one runs', async () => {
    let finish!: () => void;
    const { view, pull, refresh } = setup(() => new Promise<void>((r) => (finish = r)));
    pull.touchStart(0, 0);
    pull.touchMove(200, 0);
    void pull.touchEnd();
    pull.touchStart(0, 0);
    pull.touchMove(200, 0);
    await pull.touchEnd();
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(view.refreshing).toBe(true);
    finish();
  });
});

describe('indicator', () => {
  it.each([
    [{ offset: 0, refreshing: false }, 0, false, '↓ тяни'],
    [{ offset: 30, refreshing: false }, 30, true, '↓ тяни'],
    [{ offset: 60, refreshing: false }, 60, true, '↻ отпусти'],
    [{ offset: 20, refreshing: true }, 44, true, '⏳'],
    [{ offset: 90, refreshing: true }, 90, true, '⏳'],
  ])('%o: height %d, visible %s, text %s', (view, height, visible, text) => {
    expect(indicatorHeight(view)).toBe(height);
    expect(indicatorVisible(view)).toBe(visible);
    expect(indicatorText(view)).toBe(text);
  });
});
