// The saved-chats sidebar and the model picker in the built page, with the
// double as the model server.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openChat, savedChats, withSetup } from './harness.mjs';

const HISTORY = savedChats([
  ['Настройка Nginx', 'nginx', 1],
  ['Рецепт борща', 'борщ', 5],
  ['nginx и TLS', 'tls', 30],
]);

const titles = (page) => page.locator('.chatside .row .title').allTextContents();

async function menuItem(page, title, item) {
  await page.locator('.chatside .row', { hasText: title }).click({ button: 'right' });
  await page.getByRole('menuitem', { name: item }).click();
}

test('the sidebar searches, renames and deletes, and the changes are stored', async () => {
  await withSetup({}, async ({ url, context }) => {
    const page = await openChat(context, url, { history: HISTORY });
    await page.locator('.row.open').waitFor();
    assert.deepEqual(await titles(page), ['Настройка Nginx', 'Рецепт борща', 'nginx и TLS']);

    const search = page.getByRole('searchbox', { name: 'Поиск по чатам' });
    await search.fill('NGINX');
    assert.deepEqual(await titles(page), ['Настройка Nginx', 'nginx и TLS']);
    await search.fill('ничего такого');
    await page.getByText('Ничего не найдено').waitFor();
    await search.fill('');

    // Rename: the open chat's new title shows at once and is stored.
    await menuItem(page, 'Настройка Nginx', 'Переименовать');
    const field = page.getByRole('textbox', { name: 'Новое название чата' });
    await field.fill('  Nginx на сервере  ');
    await field.press('Enter');
    assert.deepEqual(await titles(page), ['Nginx на сервере', 'Рецепт борща', 'nginx и TLS']);

    // Delete: the page asks with its own dialog, never the web view's native one.
    const native = [];
    page.on('dialog', (d) => {
      native.push(d.message());
      d.dismiss().catch(() => {});
    });
    const question = page.getByRole('alertdialog', { name: 'Удалить "Рецепт борща"?' });
    await menuItem(page, 'Рецепт борща', 'Удалить');
    await question.getByRole('button', { name: 'Отмена' }).click();
    assert.deepEqual(await titles(page), ['Nginx на сервере', 'Рецепт борща', 'nginx и TLS']);
    await menuItem(page, 'Рецепт борща', 'Удалить');
    await question.getByRole('button', { name: 'Удалить' }).click();
    await page.locator('.chatside .row', { hasText: 'Рецепт борща' }).waitFor({ state: 'detached' });
    assert.deepEqual(native, []);

    // Another chat opens with its messages; all of it is still there after a reload.
    await page.locator('.chatside .row', { hasText: 'nginx и TLS' }).click();
    await page.locator('[data-role="assistant"]', { hasText: 'Ответ про tls' }).waitFor();
    await page.reload();
    // Until the store has listed the chats the page shows a new one.
    await page.locator('.row.open').waitFor();
    // Leaving the page stored the open chat last, so it comes first and opens again.
    assert.deepEqual(await titles(page), ['nginx и TLS', 'Nginx на сервере']);
    assert.equal(await page.locator('.row.open .title').textContent(), 'nginx и TLS');
  });
});

test('the model picker lists the server models and is used from the keyboard', async () => {
  await withSetup({ TARVIK_DOUBLE_MODELS: 'qwen2.5:7b,gemma2:2b,llama3:8b' }, async ({ url, context }) => {
    const page = await openChat(context, url);
    const asked = [];
    page.on('request', (r) => r.method() === 'POST' && asked.push(JSON.parse(r.postData() ?? '{}').model));
    const button = page.getByRole('button', { name: 'Model gemma2:2b — change model' });
    await button.focus();
    await page.keyboard.press('Enter');
    const list = page.getByRole('listbox');
    await list.waitFor();
    await page.getByText('3 models installed').waitFor();
    assert.deepEqual(await list.locator('.mname').allTextContents(), ['gemma2:2b', 'llama3:8b', 'qwen2.5:7b']);
    const highlighted = () => list.locator('.hl .mname').textContent();
    assert.equal(await highlighted(), 'gemma2:2b', 'the current model is highlighted first');

    await list.focus();
    for (const [key, name] of [
      ['End', 'qwen2.5:7b'],
      ['ArrowDown', 'qwen2.5:7b'],
      ['ArrowUp', 'llama3:8b'],
    ]) {
      await page.keyboard.press(key);
      assert.equal(await highlighted(), name, key);
    }
    await page.keyboard.press('Enter');
    await list.waitFor({ state: 'detached' });
    const picked = page.getByRole('button', { name: 'Model llama3:8b — change model' });
    assert.equal(await picked.evaluate((el) => el === document.activeElement), true, 'focus back on the button');

    // Escape closes without a change.
    await page.keyboard.press('Enter');
    await list.waitFor();
    await list.focus();
    await page.keyboard.press('Home');
    await page.keyboard.press('Escape');
    await list.waitFor({ state: 'detached' });
    await picked.waitFor();

    // The picked model is the one the next message goes to.
    await page.getByRole('textbox').first().fill('привет');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Отправить' }).waitFor();
    await page.waitForFunction(() => !document.querySelector('.typing'));
    assert.deepEqual(asked, ['llama3:8b']);
  });
});
