// One answer of about 10 MB, as bench/long_use.sh huge streams it into the real window (writes of 8 KB at
// 50 a second, tokens of about 200 bytes), here into the built page in Debian's chromium at 380 px: when
// the stream ended and when the answer's end was on screen, the page's longest task, and the elements
// the answer holds then. With PROFILE=1 a sampled script profile of the whole run (self time per
// function) is printed as well. Environment:
//   SIZE        characters of the answer (6800000: about 10 MB, most of it Cyrillic)
//   PAGE_DIST   another build of the page (to compare with, or an unminified one for a profile)
//   npm run bench:huge    (in its own network namespace: the page talks to port 11434)
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { lastAnswer, openChat, withSetup } from '../browser/harness.mjs';
import { serverReady, streamedAnswer } from './stream-common.mjs';

const SIZE = Number(process.env.SIZE ?? 6_800_000);
const END = 'Конец ответа.';

/** The streamed answer repeated up to SIZE characters, cut at a block's end, with a last line that tells its end. */
function answer() {
  let whole = streamedAnswer();
  while (whole.length < SIZE) whole += '\n\n' + whole;
  return `${whole.slice(0, whole.lastIndexOf('\n\n', SIZE))}\n\n${END}`;
}

// The longest task: a timer every 10 ms notes how late it fires. The end: the answer's last drawn text.
const WATCH = `
window.__longest = 0;
let expected = performance.now() + 10;
setInterval(() => {
  const now = performance.now();
  window.__longest = Math.max(window.__longest, now - expected);
  expected = now + 10;
}, 10);
`;

const folder = mkdtempSync(join(tmpdir(), 'tarvik-huge-'));
const file = join(folder, 'answer.md');
writeFileSync(file, answer());
try {
  await withSetup(
    { TARVIK_DOUBLE_ANSWER_FILE: file, TARVIK_DOUBLE_TOKEN_BYTES: '200', TARVIK_DOUBLE_CHUNK_BYTES: '8192', TARVIK_DOUBLE_CHUNK_DELAY_MS: '20' },
    async ({ url, context }) => {
      const page = await openChat(context, url, { viewport: { width: 380, height: 1080 } });
      await serverReady(page);
      await page.evaluate(WATCH);
      const cdp = await context.newCDPSession(page);
      if (process.env.PROFILE) {
        await cdp.send('Profiler.enable');
        await cdp.send('Profiler.setSamplingInterval', { interval: 500 });
        await cdp.send('Profiler.start');
      }
      await page.locator('.composer .field').fill('Огромный ответ');
      const started = performance.now();
      await page.keyboard.press('Enter');
      await page.locator('.composer .stop').waitFor();
      await page.locator('.composer .stop').waitFor({ state: 'detached', timeout: 600_000 });
      const streamed = (performance.now() - started) / 1000;
      const longestStreaming = await page.evaluate(() => window.__longest);
      await page.waitForFunction(
        (end) => {
          const b = document.querySelectorAll('.messages .bubble');
          const last = b[b.length - 1].querySelectorAll('.md .body > .group:last-of-type, .md .body > .block');
          return [...last].map((e) => e.textContent).join('').trim().endsWith(end);
        },
        END,
        { timeout: 900_000, polling: 100 },
      );
      const shown = (performance.now() - started) / 1000;
      const longest = await page.evaluate(() => window.__longest);
      const elements = await lastAnswer(page).evaluate((e) => e.querySelectorAll('*').length);
      console.log(`huge: ${(SIZE / 1e6).toFixed(1)} M characters; streamed in ${streamed.toFixed(1)} s, end on screen ${shown.toFixed(1)} s after sending`);
      console.log(`  longest page task ${longestStreaming.toFixed(0)} ms while streaming, ${longest.toFixed(0)} ms to the end shown; ${elements} elements in the answer`);
      if (process.env.PROFILE) {
        const { profile } = await cdp.send('Profiler.stop');
        const byId = new Map(profile.nodes.map((n) => [n.id, n]));
        const hits = new Map();
        let total = 0;
        profile.samples.forEach((id, i) => {
          const f = byId.get(id).callFrame;
          const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber}`;
          hits.set(key, (hits.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0));
          total += profile.timeDeltas[i] ?? 0;
        });
        console.log('script self time (sampled), share of the run:');
        for (const [key, us] of [...hits].sort((a, b) => b[1] - a[1]).slice(0, 30)) {
          console.log(`  ${key.padEnd(60)} ${((100 * us) / total).toFixed(2)}%  ${(us / 1e6).toFixed(2)} s`);
        }
      }
    },
    process.env.PAGE_DIST ? resolve(process.env.PAGE_DIST) : undefined,
  );
} finally {
  rmSync(folder, { recursive: true, force: true });
}
