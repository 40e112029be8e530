// Reading chromium's trace events (CDP Tracing) for the benchmarks: the page's main thread, task by task.

/** Categories that show the renderer's tasks and the work inside them. */
export const TASK_CATEGORIES = ['toplevel', 'devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute'];

/** Runs fn while tracing the page's CDP session; resolves to [fn's result, the events]. */
export async function traced(cdp, categories, fn) {
  const events = [];
  const collect = (d) => events.push(...d.value);
  cdp.on('Tracing.dataCollected', collect);
  const done = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: categories }, transferMode: 'ReportEvents' });
  const result = await fn();
  await cdp.send('Tracing.end');
  await done;
  cdp.off('Tracing.dataCollected', collect);
  return [result, events];
}

/** Spans ({name, ts, dur} in µs, by start) on the busiest renderer main thread: the page's. */
export function mainThreadSpans(events) {
  const mains = events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const isSpan = (e) => e.ph === 'X' || e.ph === 'B' || e.ph === 'E';
  const count = (m) => events.filter((e) => isSpan(e) && e.pid === m.pid && e.tid === m.tid).length;
  const main = mains.map((m) => [count(m), m]).sort((a, b) => b[0] - a[0])[0]?.[1];
  const onMain = events.filter((e) => main && isSpan(e) && e.pid === main.pid && e.tid === main.tid);
  // Begin/end pairs become complete spans.
  const spans = [];
  const open = [];
  for (const e of onMain.sort((a, b) => a.ts - b.ts)) {
    if (e.ph === 'X') spans.push({ name: e.name, ts: e.ts, dur: e.dur ?? 0 });
    else if (e.ph === 'B') open.push(e);
    else {
      const b = open.pop();
      if (b) spans.push({ name: b.name, ts: b.ts, dur: e.ts - b.ts });
    }
  }
  return spans.sort((a, b) => a.ts - b.ts || b.dur - a.dur);
}

// Wrappers every task has; a task is named by the work inside them.
export const GENERIC = new Set(['ThreadControllerImpl::RunTask', 'RunTask', 'Receive mojo message', 'SimpleWatcher::OnHandleReady']);

/** The top-level tasks of mainThreadSpans, each with the names of the work inside it, in order. */
export function topLevelTasks(spans) {
  const tops = [];
  const stack = [];
  for (const s of spans) {
    while (stack.length && stack[stack.length - 1].ts + stack[stack.length - 1].dur <= s.ts) stack.pop();
    if (!stack.length) tops.push({ ...s, kids: [] });
    else if (!GENERIC.has(s.name) && !tops[tops.length - 1].kids.includes(s.name)) tops[tops.length - 1].kids.push(s.name);
    stack.push(s);
  }
  return tops;
}
