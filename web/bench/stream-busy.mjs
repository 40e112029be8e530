// How busy the page's thread is while an answer streams in, with the product's own page and CSS:
// the built page in Debian's chromium, the model-server double streaming a mixed Markdown answer at
// 50 tokens a second for 30 s. For every 5 s window it measures the share of wall time the renderer's
// main thread spent in tasks (CDP Performance.TaskDuration) and the share it spent on the CPU
// (ThreadTime, which other programs on a loaded machine inflate less), beside the answer's size.
// The page is measured against a baseline in interleaved rounds and the medians are printed:
//   BASELINE_DIST=<folder>  another build of the page (for instance one built from main) is the baseline;
//   otherwise the baseline is this page with a structural selector (:has over the sibling blocks) like
//   the one the message view used before.
// Target: at most 10 % busy, flat as the answer grows.
//   [CHUNK_BYTES=500] npm run bench:stream-busy [-- rounds]   (in its own network namespace: the page talks to port 11434)
import { resolve } from 'node:path';
import { DIST, lastAnswer, openChat, withSetup } from '../browser/harness.mjs';
import { serverReady, streamedAnswer } from './stream-common.mjs';

const SECONDS = 30;
const WINDOW_S = 5;
const ROUNDS = Number(process.argv[2] ?? 3);
const BASELINE_RULE = '.md .body > .block:has(+ .block:empty:last-child) > :last-child { margin-bottom: 0 }';
const BASELINE_DIST = process.env.BASELINE_DIST ? resolve(process.env.BASELINE_DIST) : null;
// Bytes of the event stream per network write: 0 sends one event (a word) per write, about 9 KB of
// answer in 30 s; CHUNK_BYTES=500 sends several words per write and brings the answer to about 40 KB
// in the same 50 writes a second, to see the cost stay flat as it grows.
const CHUNK_BYTES = process.env.CHUNK_BYTES ?? '0';

/** One 30 s stream: per window [busy %, cpu %, KB]. */
async function run(dist, extraCss) {
  let rows = [];
  await withSetup(
    { TARVIK_DOUBLE_ANSWER: streamedAnswer(), TARVIK_DOUBLE_CHUNK_BYTES: CHUNK_BYTES, TARVIK_DOUBLE_CHUNK_DELAY_MS: '20' },
    async ({ url, context }) => {
      const page = await openChat(context, url, { viewport: { width: 380, height: 1080 } });
      await serverReady(page);
      if (extraCss) await page.addStyleTag({ content: extraCss });
      const cdp = await context.newCDPSession(page);
      await cdp.send('Performance.enable');
      const sample = async () => {
        const m = (await cdp.send('Performance.getMetrics')).metrics;
        const value = (name) => m.find((x) => x.name === name).value;
        return { busy: value('TaskDuration'), cpu: value('ThreadTime'), at: performance.now() };
      };
      await page.locator('.composer .field').fill('Расскажи подробно');
      await page.keyboard.press('Enter');
      await lastAnswer(page).locator('.md .block').first().waitFor();
      let before = await sample();
      for (let s = 0; s < SECONDS; s += WINDOW_S) {
        await page.waitForTimeout(WINDOW_S * 1000);
        const now = await sample();
        const kb = (await lastAnswer(page).evaluate((e) => e.textContent.length)) / 1024;
        const wall = (now.at - before.at) / 1000;
        rows.push([(100 * (now.busy - before.busy)) / wall, (100 * (now.cpu - before.cpu)) / wall, kb]);
        before = now;
      }
    },
    dist,
  );
  return rows;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const variants = [
  ['page', () => run(DIST, null)],
  ['baseline', () => (BASELINE_DIST ? run(BASELINE_DIST, null) : run(DIST, BASELINE_RULE))],
];
const results = new Map(variants.map(([label]) => [label, []]));
for (let round = 0; round < ROUNDS; round++) {
  for (const [label, go] of round % 2 ? [...variants].reverse() : variants) results.get(label).push(await go());
}

console.log(
  `main thread per ${WINDOW_S} s window, 50 fragments/s (${CHUNK_BYTES === '0' ? 'a word' : `${CHUNK_BYTES} bytes`} each), 380 px wide, medians of ${ROUNDS} interleaved rounds` +
    ` (baseline: ${BASELINE_DIST ?? 'this page with the :has rule'}); busy = task wall time, cpu = thread time`,
);
const totals = new Map();
for (const [label, runs] of results) {
  const cells = runs[0].map((_, w) => {
    const pick = (i) => median(runs.map((r) => r[w][i]));
    return `${pick(0).toFixed(1)}%/${pick(1).toFixed(1)}% at ${pick(2).toFixed(1)} KB`;
  });
  totals.set(label, [median(runs.flat().map((r) => r[0])), median(runs.flat().map((r) => r[1]))]);
  console.log(`${label.padEnd(9)} ${cells.join(' | ')}`);
}
const [page, base] = [totals.get('page'), totals.get('baseline')];
console.log(
  `all windows: page busy ${page[0].toFixed(1)}% cpu ${page[1].toFixed(1)}%, baseline busy ${base[0].toFixed(1)}% ` +
    `cpu ${base[1].toFixed(1)}%; page/baseline ${(page[0] / base[0]).toFixed(2)}x busy, ${(page[1] / base[1]).toFixed(2)}x cpu`,
);
