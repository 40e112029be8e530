// A conversation in the built page against the model-server double.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { lastAnswer, openChat, withSetup } from './harness.mjs';

const ANSWER = 'Привет! Вот **жирный** текст и список:\n\n- один\n- два\n\n```js\nconsole.log(1);\n```\n';

async function send(page, text) {
  await page.getByRole('textbox').first().fill(text);
  await page.keyboard.press('Enter');
}

test('a full conversation streams, keeps context, survives a reload', async () => {
  await withSetup({ TARVIK_DOUBLE_ANSWER: ANSWER, TARVIK_DOUBLE_CHUNK_BYTES: '7', TARVIK_DOUBLE_CHUNK_DELAY_MS: '2' }, async ({ url, context, double }) => {
    const page = await openChat(context, url);
    await send(page, 'Как дела?');
    // While the answer streams the composer is busy and offers stop.
    await page.getByRole('button', { name: 'Остановить генерацию' }).waitFor();
    await page.getByRole('button', { name: 'Отправить' }).waitFor();
    const answer = lastAnswer(page);
    assert.equal(await answer.locator('strong').textContent(), 'жирный');
    assert.deepEqual(await answer.locator('li').allTextContents(), ['один', 'два']);
    assert.equal(await answer.locator('pre code').textContent(), 'console.log(1);\n');
    assert.equal(await page.locator('.typing').count(), 0, 'no caret once the answer is over');
    if (process.env.TARVIK_SHOTS) await page.screenshot({ path: `${process.env.TARVIK_SHOTS}/chat-wide.png` });

    await send(page, 'Ещё раз');
    await page.locator('[data-role="assistant"]').nth(2).locator('strong').waitFor();
    assert.match(double.log(), /POST \/v1\/chat\/completions -> 200/);

    // The chat is in the sidebar under its first message and comes back after a reload.
    await page.reload();
    // Until the store has listed the chats the page shows a new one.
    await page.locator('.row.open', { hasText: 'Как дела?' }).waitFor();
    assert.deepEqual(await page.locator('[data-role="user"]').allTextContents().then((t) => t.map((s) => s.replace('ты', '').trim())), [
      'Как дела?',
      'Ещё раз',
    ]);
    assert.equal(await page.locator('.row.open .title').textContent(), 'Как дела?');
  });
});

test('stop before the first text leaves the stop note and no routing', async () => {
  // Five bytes a second: the headers and the first bytes come, no whole event does.
  await withSetup({ TARVIK_DOUBLE_ANSWER: 'slow', TARVIK_DOUBLE_CHUNK_BYTES: '5', TARVIK_DOUBLE_CHUNK_DELAY_MS: '1000' }, async ({ url, context }) => {
    const page = await openChat(context, url);
    await send(page, 'Подожди');
    await page.getByRole('button', { name: 'Остановить генерацию' }).click();
    await page.getByRole('button', { name: 'Отправить' }).waitFor();
    assert.equal((await lastAnswer(page).locator('.md').textContent()).trim(), '⏹ остановлено');
    assert.equal(await lastAnswer(page).locator('em').count(), 1);
  });
});

test('a model the server does not have gives the pull hint', async () => {
  await withSetup({ TARVIK_DOUBLE_MODELS: 'gemma3:4b' }, async ({ url, context }) => {
    const page = await openChat(context, url);
    await send(page, 'Есть кто?');
    await page.getByRole('button', { name: 'Отправить' }).waitFor();
    await page.waitForFunction(() => !document.querySelector('[data-role="assistant"]:last-child .typing'));
    assert.equal(
      (await lastAnswer(page).locator('.md').textContent()).trim(),
      '⚠ Модель «gemma2:2b» не найдена в Ollama. Скачай: ollama pull gemma2:2b.',
    );
  });
});

test('the list follows a long answer to its end while it streams and once it is over', async () => {
  const long = Array.from({ length: 60 }, (_, i) => `Абзац ${i}: достаточно слов, чтобы занять строку или две.`).join('\n\n');
  await withSetup({ TARVIK_DOUBLE_ANSWER: long, TARVIK_DOUBLE_CHUNK_BYTES: '40', TARVIK_DOUBLE_CHUNK_DELAY_MS: '10' }, async ({ url, context }) => {
    const page = await openChat(context, url, { viewport: { width: 380, height: 600 } });
    await send(page, 'Длинно, пожалуйста');
    const gap = () =>
      page.evaluate(() => {
        const list = document.querySelector('.messages');
        return list.scrollHeight - list.scrollTop - list.clientHeight;
      });
    // Checked at once, between two draws: what is drawn is already scrolled to.
    await page.waitForFunction(() => {
      const list = document.querySelector('.messages');
      return list.scrollHeight > 2 * list.clientHeight && document.querySelector('.typing');
    });
    assert.ok((await gap()) <= 1, 'at the end while streaming');
    await page.getByRole('button', { name: 'Отправить' }).waitFor();
    await page.waitForFunction(() => !document.querySelector('.typing'));
    assert.ok((await gap()) <= 1, 'at the end once over');
  });
});

test('a long streamed answer is spaced as one text, however its finished blocks are grouped', async () => {
  const parts = [];
  for (let i = 0; i < 14; i++) {
    parts.push(`## Шаг ${i + 1}`, `Текст шага ${i} с \`кодом\` и **важным** словом.`, '- один\n- два', '```ts\nconst x = ' + i + ';\n```');
    if (i % 4 === 0) parts.push('> цитата', '| a | b |\n|---|---|\n| 1 | 2 |');
  }
  // Long enough for several groups however fast it comes: one that arrives at once is cut in fewer blocks.
  for (const at of [50, 30, 10]) parts.splice(at, 0, 'Длинный абзац текста. '.repeat(150));
  // Over the most characters a group holds: several groups, however fast the answer comes.
  parts.splice(30, 0, 'Длинный абзац текста. '.repeat(150));
  await withSetup(
    { TARVIK_DOUBLE_ANSWER: parts.join('\n\n'), TARVIK_DOUBLE_CHUNK_BYTES: '0', TARVIK_DOUBLE_CHUNK_DELAY_MS: '10' },
    async ({ url, context }) => {
      // Tall enough for the whole answer: every group of it is drawn.
      const page = await openChat(context, url, { viewport: { width: 380, height: 5000 } });
      await send(page, 'По шагам');
      await page.waitForFunction(() => !document.querySelector('.typing'), null, { timeout: 30_000 });
      const answer = lastAnswer(page).locator('.md');
      // At its end only the last screen of it may be drawn: scrolled back until two groups are drawn at once.
      await answer.evaluate(async (md) => {
        const list = md.closest('.messages');
        while (md.querySelectorAll('.group').length < 2 && list.scrollTop > 0) {
          list.scrollTop -= list.clientHeight / 2;
          await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));
        }
      });
      assert.ok((await answer.locator('.group').count()) >= 2, 'the answer spans several groups');
      const offsets = () =>
        answer.evaluate((md) => {
          const top = md.getBoundingClientRect().top;
          return [...md.querySelectorAll('.block > *')].map((e) => Math.round(e.getBoundingClientRect().top - top));
        });
      const grouped = await offsets();
      await page.addStyleTag({ content: '.md .body > .group { display: contents !important }' });
      assert.deepEqual(grouped, await offsets());
    },
  );
});
