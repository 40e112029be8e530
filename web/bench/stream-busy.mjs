// How busy the page's thread is while an answer streams in, with the product's own page and CSS:
// the built page in Debian's chromium, the model-server double streaming a mixed Markdown answer at
// 50 tokens a second for 30 s. Every 5 s the share of wall time the renderer's main thread spent in
// tasks (CDP Performance.TaskDuration) is printed beside the answer's size, for the page as built and
// for a baseline with a structural selector (:has over the sibling blocks) like the one the message
// view used before. Target: at most 10 % busy, flat as the answer grows.
//   npm run bench:stream-busy      (in its own network namespace: the page talks to port 11434)
import { lastAnswer, openChat, withSetup } from '../browser/harness.mjs';

const SECONDS = 30;
const WINDOW_S = 5;
const BASELINE_RULE = '.md .body > .block:has(+ .block:empty:last-child) > :last-child { margin-bottom: 0 }';

// A mixed answer like a model writes, long enough for 30 s at 50 tokens a second.
function answer() {
  const parts = [];
  for (let i = 0; parts.join('\n\n').length < 60_000; i++) {
    parts.push(`## Шаг ${i + 1}: настройка`);
    parts.push(`Здесь **важный** текст номер ${i} с \`inline code\`, ссылкой https://example.org/${i} и ~~старым~~ советом. Ещё одно предложение, чтобы абзац был похож на настоящий ответ модели.`);
    parts.push('- пункт один\n- пункт два с *курсивом*\n- [x] задача сделана');
    parts.push('```ts\nfunction step' + i + '(x: number): number {\n  return x * ' + i + ';\n}\n```');
    if (i % 3 === 0) parts.push('| ключ | значение |\n|---|---|\n| a | 1 |\n| b | 2 |');
  }
  return parts.join('\n\n');
}

async function run(label, extraCss) {
  await withSetup(
    { TARVIK_DOUBLE_ANSWER: answer(), TARVIK_DOUBLE_CHUNK_BYTES: '0', TARVIK_DOUBLE_CHUNK_DELAY_MS: '20' },
    async ({ url, context }) => {
      const page = await openChat(context, url, { viewport: { width: 380, height: 1080 } });
      if (extraCss) await page.addStyleTag({ content: extraCss });
      const cdp = await context.newCDPSession(page);
      await cdp.send('Performance.enable');
      const busy = async () =>
        (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
      await page.locator('.composer .field').fill('Расскажи подробно');
      await page.keyboard.press('Enter');
      await lastAnswer(page).locator('.md .block').first().waitFor();
      const rows = [];
      let before = await busy();
      let at = performance.now();
      for (let s = 0; s < SECONDS; s += WINDOW_S) {
        await page.waitForTimeout(WINDOW_S * 1000);
        const now = performance.now();
        const spent = await busy();
        const kb = (await lastAnswer(page).evaluate((e) => e.textContent.length)) / 1024;
        rows.push(`${((100 * (spent - before)) / ((now - at) / 1000)).toFixed(1)}% at ${kb.toFixed(1)} KB`);
        before = spent;
        at = now;
      }
      console.log(`${label.padEnd(9)} ${rows.join(' | ')}`);
    },
  );
}

console.log(`main thread busy per ${WINDOW_S} s window, 50 tokens/s, 380 px wide`);
await run('page', null);
await run('baseline', BASELINE_RULE);
