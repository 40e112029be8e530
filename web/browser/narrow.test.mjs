// The page at the panel's own width, 380 px: what a person sees and can reach.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { lastAnswer, lookAt, openChat, savedChats, TABLE_ANSWER, withSetup } from './harness.mjs';

test('at 380 px every control of the chat is inside the window, in every state', async () => {
  await withSetup({ TARVIK_DOUBLE_ANSWER: TABLE_ANSWER, TARVIK_DOUBLE_CHUNK_BYTES: '200', TARVIK_DOUBLE_CHUNK_DELAY_MS: '10' }, async ({ url, context }) => {
    const page = await openChat(context, url, { history: savedChats([['Настройка Nginx', 'nginx'], ['Рецепт борща', 'борщ']]), viewport: { width: 380, height: 1080 } });
    const composer = page.locator('.composer');
    await page.locator('.bottom-nav').waitFor();

    // The history starts closed; the composer has the whole width.
    assert.equal(await page.locator('.chatside').count(), 0);
    const report = await lookAt(page, '380-empty-chat', { minTarget: 44 });
    assert.ok(report.symbolsChecked >= 8, `the icons were looked at: ${report.symbolsChecked}`);
    const field = await page.locator('.composer .field').boundingBox();
    assert.ok(field.width > 300, `the field is usable: ${field.width} px`);

    // Opened, it lies over the chat rather than pushing it aside, and choosing a chat closes it.
    const before = await page.locator('.chat .main').boundingBox();
    await page.getByRole('button', { name: 'Показать историю чатов' }).click();
    await page.locator('.chatside.drawer').waitFor();
    assert.deepEqual(await page.locator('.chat .main').boundingBox(), before);
    await lookAt(page, '380-drawer-open', { minTarget: 44 });
    // A row's menu opened near the right edge stays inside the window.
    await page.locator('.chatside .row', { hasText: 'Настройка Nginx' }).click({ button: 'right', position: { x: 250, y: 10 } });
    await page.getByRole('menu').waitFor();
    await lookAt(page, '380-row-menu', { minTarget: 44 });
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    await page.locator('.chatside .row', { hasText: 'Рецепт борща' }).click();
    await page.locator('.chatside').waitFor({ state: 'detached' });
    await lastAnswer(page).getByText('Ответ про борщ').waitFor();

    // Streaming: the stop button takes the send button's place, inside the window.
    await page.getByRole('textbox').first().fill('Сравни рантаймы');
    await page.keyboard.press('Enter');
    await composer.getByRole('button', { name: 'Остановить генерацию' }).waitFor();
    await lookAt(page, '380-streaming', { minTarget: 44 });
    await composer.getByRole('button', { name: 'Отправить' }).waitFor({ timeout: 20_000 });

    // A long answer with a table and code: the table scrolls, its words stay whole.
    const table = lastAnswer(page).locator('table');
    await table.waitFor();
    await lookAt(page, '380-long-answer', { minTarget: 44 });
    const cells = await table.evaluate((t) =>
      [...t.querySelectorAll('th, td')].map((cell) => {
        const range = document.createRange();
        range.selectNodeContents(cell);
        return [cell.textContent, range.getClientRects().length];
      }),
    );
    for (const [text, lines] of cells) if (!text.includes(' ')) assert.equal(lines, 1, `"${text}" is broken across lines`);
    assert.ok(await table.evaluate((t) => t.scrollWidth > t.clientWidth), 'the wide table scrolls sideways');

    // The picker: opaque over the chat, and Escape closes it although the list never had the focus.
    await page.getByRole('button', { name: /change model$/ }).click();
    const drop = page.locator('.drop');
    await drop.waitFor();
    assert.equal(await drop.evaluate((d) => getComputedStyle(d).backgroundColor), 'rgb(28, 28, 34)');
    await lookAt(page, '380-picker-open', { minTarget: 44 });
    await page.keyboard.press('Escape');
    await drop.waitFor({ state: 'detached' });

    // Every other screen, from the bottom navigation.
    for (const tab of ['Запустить', 'Файлы', 'Habr', 'Web', 'Настройки', 'Чат']) {
      await page.locator('.bottom-nav').getByRole('button', { name: tab }).click();
      await page.waitForTimeout(150);
      await lookAt(page, `380-tab-${tab}`);
    }
    // Coming back to the chat after a tab switch: still closed, still usable.
    assert.equal(await page.locator('.chatside').count(), 0);
    await lookAt(page, '380-chat-again', { minTarget: 44 });
  });
});
