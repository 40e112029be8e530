// The longest task on the page's main thread while a 20 KB prompt is put into the composer and sent,
// until the answer is on screen: the built page in Debian's chromium against the model-server double,
// traced with chromium's timeline. Prints the longest tasks with what they did and how many took over
// 16 ms (a frame). Three prompts: prose, code and a mix.
//   npm run bench:send-task    (in its own network namespace: the page talks to port 11434)
import { lastAnswer, openChat, withSetup } from '../browser/harness.mjs';
import { serverReady } from './stream-common.mjs';
import { mainThreadSpans, TASK_CATEGORIES, topLevelTasks, traced } from './trace.mjs';

const SIZE = 20 * 1024;
const PROSE = 'Объясни, пожалуйста, почему сборка падает после обновления зависимостей и что с этим делать. ';
const CODE = 'fn step(x: u32) -> u32 {\n    let y = x * 2;\n    if y > 10 { y - 1 } else { y + 1 }\n}\n';
const fill = (piece) => piece.repeat(Math.ceil(SIZE / piece.length)).slice(0, SIZE);
const PROMPTS = {
  prose: fill(PROSE),
  code: `Почему не компилируется?\n\n\`\`\`rust\n${fill(CODE).slice(0, SIZE - 40)}\n\`\`\``,
  mixed: fill(`${PROSE}\n\n\`\`\`rust\n${CODE}\`\`\`\n\n`),
};

await withSetup({ TARVIK_DOUBLE_ANSWER: 'Вот ответ: **готово**.' }, async ({ url, context }) => {
  for (const [name, prompt] of Object.entries(PROMPTS)) {
    const page = await openChat(context, url, { viewport: { width: 420, height: 900 } });
    await serverReady(page);
    const cdp = await context.newCDPSession(page);
    const field = page.locator('.composer .field');
    await field.click();
    const [, events] = await traced(cdp, TASK_CATEGORIES, async () => {
      await page.keyboard.insertText(prompt);
      await page.keyboard.press('Enter');
      await lastAnswer(page).locator('strong').waitFor();
      await page.getByRole('button', { name: 'Отправить' }).waitFor();
    });
    const tasks = topLevelTasks(mainThreadSpans(events)).sort((a, b) => b.dur - a.dur);
    const over = tasks.filter((t) => t.dur > 16_000).length;
    console.log(`${name} (${(prompt.length / 1024).toFixed(1)} KB): ${tasks.length} tasks, ${over} over 16 ms; longest:`);
    for (const t of tasks.slice(0, 3)) console.log(`  ${(t.dur / 1000).toFixed(1).padStart(6)} ms  ${t.kids.slice(0, 8).join(', ')}`);
    await page.close();
  }
});
