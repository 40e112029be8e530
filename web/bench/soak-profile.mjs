// Where a long chat's costs are, in the same page as bench/long_use.sh soak: the built page in Debian's
// chromium at 380 px against the model-server double, answering ANSWERS streamed answers of about 3 KB
// at 50 fragments a second in one chat. Prints, every STEP answers, the page's JavaScript heap after a
// collection and the send-to-visible median of the last answers (Enter on the field to the first frame
// after the question's bubble appeared); then one more send traced task by task (chromium's timeline),
// the script functions that cost most over the last sends (a sampled profile from Enter to the
// question's frame), and what the heap holds by kind (a snapshot).
//   ANSWERS, STEP   answers in all (300) and between readings (50)
//   PAGE_DIST       another build of the page (an unminified one gives readable names:
//                   npx vite build --minify false --outDir /tmp/page)
//   npm run bench:soak-profile    (in its own network namespace: the page talks to port 11434)
import { openChat, withSetup } from '../browser/harness.mjs';
import { serverReady, streamedAnswer } from './stream-common.mjs';
import { mainThreadSpans, TASK_CATEGORIES, topLevelTasks, traced } from './trace.mjs';

const ANSWERS = Number(process.env.ANSWERS ?? 300);
const STEP = Number(process.env.STEP ?? 50);
const PROFILED = 20;
const END = 'Конец ответа.';

/** The soak's answer: cut at a block's end near 2,300 characters, and its last line. */
function soakAnswer() {
  const whole = streamedAnswer();
  return `${whole.slice(0, whole.lastIndexOf('\n\n', 2300))}\n\n${END}`;
}

// As bench/long_use.py sends: the field's value, then Enter; timed to the frame after the bubble.
function send(question) {
  const field = document.querySelector('.composer .field');
  const list = document.querySelector('.messages');
  let started = 0;
  const seen = () => [...list.querySelectorAll('[data-role=user]')].some((b) => b.textContent.includes(question));
  return new Promise((done) => {
    const observer = new MutationObserver(() => {
      if (!seen()) return;
      observer.disconnect();
      requestAnimationFrame(() =>
        setTimeout(() => {
          console.profileEnd('send');
          done(performance.now() - started);
        }),
      );
    });
    observer.observe(list, { childList: true, subtree: true });
    field.value = question;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    console.profile('send');
    started = performance.now();
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  });
}

const idle = () =>
  new Promise((done) => {
    const poll = () => (document.querySelector('.composer .stop') ? setTimeout(poll, 20) : done(true));
    poll();
  });

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/**
 * Time by function over the profile's samples: each sample counts for the function it was in and,
 * when that is the browser's own, for the page's function that called it.
 */
function hotFunctions(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const name = (f) => `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
  const self = new Map();
  const dt = profile.timeDeltas;
  profile.samples.forEach((id, i) => {
    let at = id;
    while (at !== undefined && !byId.get(at).callFrame.url) at = parent.get(at);
    const leaf = byId.get(id).callFrame;
    const key = at === undefined || at === id ? name(leaf) : `${name(leaf)} < ${name(byId.get(at).callFrame)}`;
    self.set(key, (self.get(key) ?? 0) + (dt[i + 1] ?? 0));
  });
  return self;
}

/** A heap snapshot's self sizes and counts by kind and name, the largest first. */
async function heapByKind(cdp, top = 30) {
  let text = '';
  const chunk = (d) => (text += d.chunk);
  cdp.on('HeapProfiler.addHeapSnapshotChunk', chunk);
  await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
  cdp.off('HeapProfiler.addHeapSnapshotChunk', chunk);
  const snap = JSON.parse(text);
  const fields = snap.snapshot.meta.node_fields;
  const types = snap.snapshot.meta.node_types[0];
  const [typeAt, nameAt, sizeAt] = ['type', 'name', 'self_size'].map((f) => fields.indexOf(f));
  const sums = new Map();
  for (let i = 0; i < snap.nodes.length; i += fields.length) {
    const type = types[snap.nodes[i + typeAt]];
    const name = type === 'string' || type === 'concatenated string' || type === 'sliced string' ? '' : snap.strings[snap.nodes[i + nameAt]];
    const key = `${type} ${name.slice(0, 60)}`;
    const s = sums.get(key) ?? [0, 0];
    s[0] += 1;
    s[1] += snap.nodes[i + sizeAt];
    sums.set(key, s);
  }
  return [...sums].sort((a, b) => b[1][1] - a[1][1]).slice(0, top);
}

async function heapMb(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  return usedSize / 2 ** 20;
}

await withSetup(
  { TARVIK_DOUBLE_ANSWER: soakAnswer(), TARVIK_DOUBLE_CHUNK_BYTES: '1500', TARVIK_DOUBLE_CHUNK_DELAY_MS: '20' },
  async ({ url, context }) => {
    const page = await openChat(context, url, { viewport: { width: 380, height: 1080 } });
    await serverReady(page);
    const cdp = await context.newCDPSession(page);
    await cdp.send('HeapProfiler.enable');
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    console.log(`soak in chromium: ${ANSWERS} answers, heap at rest ${(await heapMb(cdp)).toFixed(1)} MB`);
    const shown = [];
    const profiles = [];
    cdp.on('Profiler.consoleProfileFinished', (e) => profiles.push(e.profile));
    for (let i = 1; i <= ANSWERS; i++) {
      if (i === ANSWERS - PROFILED + 1) profiles.length = 0;
      shown.push(await page.evaluate(send, `Вопрос номер ${i}`));
      await page.evaluate(idle);
      if (i % STEP === 0 || i === ANSWERS) {
        const recent = shown.slice(-20);
        console.log(`  after ${String(i).padStart(3)}: heap ${(await heapMb(cdp)).toFixed(1)} MB, send to visible median ${median(recent).toFixed(0)} ms (max ${Math.max(...recent).toFixed(0)})`);
      }
    }
    // The main thread task by task over one more send, from Enter to the question's frame.
    const [took, events] = await traced(cdp, TASK_CATEGORIES, () => page.evaluate(send, 'Последний вопрос'));
    await page.evaluate(idle);
    const tasks = topLevelTasks(mainThreadSpans(events));
    const t0 = tasks[0]?.ts ?? 0;
    console.log(`one more send traced: ${took.toFixed(0)} ms; its tasks over 0.5 ms:`);
    for (const t of tasks.filter((t) => t.dur > 500)) {
      console.log(`  ${((t.ts - t0) / 1000).toFixed(1).padStart(7)} ms ${(t.dur / 1000).toFixed(2).padStart(6)} ms  ${t.kids.slice(0, 10).join(', ')}`);
    }
    const total = new Map();
    for (const p of profiles) for (const [k, v] of hotFunctions(p)) total.set(k, (total.get(k) ?? 0) + v);
    console.log(`script time from Enter to the question's frame over the last ${profiles.length} sends (ms a send):`);
    for (const [k, v] of [...total].sort((a, b) => b[1] - a[1]).slice(0, 30)) console.log(`  ${(v / 1000 / profiles.length).toFixed(2).padStart(7)}  ${k}`);
    console.log('heap by kind (count, MB):');
    for (const [k, [n, size]] of await heapByKind(cdp)) console.log(`  ${String(n).padStart(8)} ${(size / 2 ** 20).toFixed(2).padStart(8)}  ${k}`);
    console.log(`DOM: ${await page.evaluate(() => document.querySelectorAll('*').length)} elements, ${await page.evaluate(() => document.querySelectorAll('.bubble').length)} bubbles`);
  },
  process.env.PAGE_DIST,
);
