// Where the page's thread spends its time while an answer streams: the same page, answer and pace as
// stream-busy.mjs, traced with chromium's timeline for a window in the middle of the stream. Prints the
// self time of each kind of work on the renderer's main thread (script, style, layout, paint, ...)
// as a share of wall time, top-level tasks by the first work they did, and the script functions that
// cost most (a sampled profile). Environment:
//   SETTLE_S, TRACE_S   seconds streamed before the trace (5) and traced (10)
//   CHUNK_BYTES         bytes of the event stream per network write, as in stream-busy.mjs (0)
//   PAGE_DIST           another build of the page, e.g. an unminified one for readable function names
//                       (npx vite build --minify false --outDir /tmp/page)
//   EXTRA_CSS, EXTRA_JS a style sheet added to / a script run in the page before sending (experiments)
//   TIMELINE=1          prints a second of the main thread task by task
//   INVALIDATIONS=1     counts events with their style/layout invalidation reasons
//   INCLUSIVE=1         prints script time including callees
//   npm run bench:stream-profile    (in its own network namespace: the page talks to port 11434)
import { resolve } from 'node:path';
import { lastAnswer, openChat, withSetup } from '../browser/harness.mjs';
import { serverReady, streamedAnswer } from './stream-common.mjs';
import { GENERIC, mainThreadSpans, TASK_CATEGORIES, topLevelTasks, traced } from './trace.mjs';

const SETTLE_S = Number(process.env.SETTLE_S ?? 5);
const TRACE_S = Number(process.env.TRACE_S ?? 10);

const CATEGORIES = [...TASK_CATEGORIES, ...(process.env.INVALIDATIONS ? ['disabled-by-default-devtools.timeline.invalidationTracking'] : [])];

/** Self time and count per event name, top-level time, and top-level tasks by the first work they did. */
function selfTimes(spans) {
  const self = new Map();
  const counts = new Map();
  // Top-level tasks by what they did first: [count, total time].
  const tasks = new Map();
  const stack = [];
  let top = 0;
  for (const s of spans) {
    while (stack.length && stack[stack.length - 1].ts + stack[stack.length - 1].dur <= s.ts) stack.pop();
    const parent = stack[stack.length - 1];
    if (parent) self.set(parent.name, (self.get(parent.name) ?? 0) - s.dur);
    else top += s.dur;
    if (stack.length >= 1 && !stack[0].kind && !GENERIC.has(s.name)) {
      stack[0].kind = s.name;
      const t = tasks.get(s.name) ?? [0, 0];
      tasks.set(s.name, [t[0] + 1, t[1] + stack[0].dur]);
    }
    self.set(s.name, (self.get(s.name) ?? 0) + s.dur);
    counts.set(s.name, (counts.get(s.name) ?? 0) + 1);
    stack.push(s);
  }
  return { self, top, tasks, counts };
}

/** A second of the main thread from the middle of the trace, task by task, with what each did. */
function printTimeline(spans) {
  const tops = topLevelTasks(spans);
  const t0 = tops[Math.floor(tops.length / 2)].ts;
  for (const t of tops.filter((t) => t.ts >= t0 && t.ts < t0 + 1e6 && t.dur > 30)) {
    console.log(`${((t.ts - t0) / 1000).toFixed(1).padStart(7)} ms ${(t.dur / 1000).toFixed(2).padStart(6)} ms  ${t.kids.slice(0, 8).join(', ')}`);
  }
}

await withSetup(
  { TARVIK_DOUBLE_ANSWER: streamedAnswer(), TARVIK_DOUBLE_CHUNK_BYTES: process.env.CHUNK_BYTES ?? '0', TARVIK_DOUBLE_CHUNK_DELAY_MS: '20' },
  async ({ url, context }) => {
    const page = await openChat(context, url, { viewport: { width: 380, height: 1080 } });
    await serverReady(page);
    if (process.env.EXTRA_CSS) await page.addStyleTag({ content: process.env.EXTRA_CSS });
    if (process.env.EXTRA_JS) await page.evaluate(process.env.EXTRA_JS);
    const cdp = await context.newCDPSession(page);
    await page.locator('.composer .field').fill('Расскажи подробно');
    await page.keyboard.press('Enter');
    await lastAnswer(page).locator('.md .block').first().waitFor();
    await page.waitForTimeout(SETTLE_S * 1000);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    const from = performance.now();
    const [{ profile }, events] = await traced(cdp, CATEGORIES, async () => {
      await cdp.send('Profiler.start');
      await page.waitForTimeout(TRACE_S * 1000);
      return cdp.send('Profiler.stop');
    });
    const wall = (performance.now() - from) * 1000;
    const kb = (await lastAnswer(page).evaluate((e) => e.textContent.length)) / 1024;
    const spans = mainThreadSpans(events);
    const { self, top, tasks, counts } = selfTimes(spans);
    if (process.env.TIMELINE) printTimeline(spans);
    if (process.env.INVALIDATIONS) {
      const h = new Map();
      for (const e of events) {
        const d = e.args?.data ?? {};
        const key = `${e.name} ${d.type ?? ''} ${d.reason ?? ''} ${d.nodeName ?? ''} ${d.stackTrace?.[0]?.functionName ?? ''}`;
        h.set(key, (h.get(key) ?? 0) + 1);
      }
      for (const [k, n] of [...h].sort((a, b) => b[1] - a[1]).slice(0, 60)) console.log(`  ${String(n).padStart(6)} ${k}`);
    }
    console.log(`${TRACE_S} s traced at ${kb.toFixed(1)} KB; top-level tasks ${((100 * top) / wall).toFixed(1)}% of wall time`);
    for (const [name, us] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 18)) {
      console.log(`  ${name.padEnd(34)} ${((100 * us) / wall).toFixed(2)}% ${((counts.get(name) * 1e6) / wall).toFixed(1)}/s`);
    }
    console.log('top-level tasks by their first piece of work: per second, share of wall time');
    for (const [name, [n, us]] of [...tasks].sort((a, b) => b[1][1] - a[1][1]).slice(0, 12)) {
      console.log(`  ${name.padEnd(34)} ${((n * 1e6) / wall).toFixed(1).padStart(6)}/s ${((100 * us) / wall).toFixed(2)}%`);
    }
    // Sampled script self time per function.
    const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    const hits = new Map();
    const dt = profile.timeDeltas;
    profile.samples.forEach((id, i) => {
      const f = byId.get(id).callFrame;
      const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber}`;
      hits.set(key, (hits.get(key) ?? 0) + (dt[i] ?? 0));
    });
    if (process.env.INCLUSIVE) {
      const parent = new Map();
      for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
      const incl = new Map();
      profile.samples.forEach((id, i) => {
        const seen = new Set();
        for (let n = id; n !== undefined; n = parent.get(n)) {
          const f = byId.get(n).callFrame;
          const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber}`;
          if (!seen.has(key)) incl.set(key, (incl.get(key) ?? 0) + (dt[i] ?? 0));
          seen.add(key);
        }
      });
      console.log('script inclusive time (sampled):');
      for (const [key, us] of [...incl].sort((a, b) => b[1] - a[1]).slice(0, 45)) {
        console.log(`  ${key.padEnd(60)} ${((100 * us) / wall).toFixed(2)}%`);
      }
    }
    console.log('script self time (sampled):');
    for (const [key, us] of [...hits].sort((a, b) => b[1] - a[1]).slice(0, 20)) {
      console.log(`  ${key.padEnd(60)} ${((100 * us) / wall).toFixed(2)}%`);
    }
  },
  // Another build of the page, for instance an unminified one (vite build --minify false --outDir ...).
  process.env.PAGE_DIST ? resolve(process.env.PAGE_DIST) : undefined,
);
