// The wide layout at 1280x800. The real panel window cannot be made wider than
// 380 px, so this is where the tab row, the history beside the chat and the
// one-row composer are looked at.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { lastAnswer, lookAt, openChat, TABLE_ANSWER, withSetup } from './harness.mjs';

test('at 1280x800 every screen and the chat states look right', async () => {
  await withSetup({ TARVIK_DOUBLE_ANSWER: TABLE_ANSWER, TARVIK_DOUBLE_CHUNK_BYTES: '200', TARVIK_DOUBLE_CHUNK_DELAY_MS: '30' }, async ({ url, context }) => {
    const page = await openChat(context, url, { viewport: { width: 1280, height: 800 } });
    await page.locator('.tabs').waitFor();
    // The history stands beside the chat, open, as the chat screen starts.
    await page.locator('.chatside:not(.collapsed):not(.drawer)').waitFor();
    await lookAt(page, '1280-chat-empty');

    await page.getByRole('button', { name: /change model$/ }).click();
    await page.locator('.drop [role=option]').first().waitFor();
    await lookAt(page, '1280-picker-open');
    await page.keyboard.press('Escape');

    await page.getByRole('textbox', { name: /^Спросить/ }).fill('Сравни рантаймы');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Остановить генерацию' }).waitFor();
    await lookAt(page, '1280-chat-streaming');
    await page.getByRole('button', { name: 'Отправить' }).waitFor({ timeout: 20_000 });
    await lastAnswer(page).locator('table').waitFor();
    await lookAt(page, '1280-chat-long-answer');
    // One row: the field sits between the tools and the send button.
    const [tool, field, send] = await Promise.all(
      ['.composer .tool >> nth=0', '.composer .field', '.composer .send'].map((s) => page.locator(s).boundingBox()),
    );
    assert.ok(tool.x < field.x && field.x < send.x && Math.abs(tool.y + tool.height / 2 - (field.y + field.height / 2)) < 4);

    for (const tab of ['Запустить', 'Файлы', 'Habr', 'Web', 'Настройки', 'Чат']) {
      await page.locator('.tabs').getByRole('button', { name: tab }).click();
      await page.waitForTimeout(150);
      await lookAt(page, `1280-tab-${tab}`);
    }
  });
});
