// The chat store in the built page: the old history brought over, answers written while they stream,
// cut answers, and failures that are told. The double is the model server.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { lastAnswer, lookAt, openChat, withSetup } from './harness.mjs';

const LEGACY = 'tarvik.chat.history.v1';
// A 2×1 PNG: real picture bytes, to come back byte for byte from a Blob.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAEUlEQVR42mP8z8DwnwEIGGEMAD3+A/0mBmVlAAAAAElFTkSuQmCC';

async function send(page, text) {
  await page.getByRole('textbox').first().fill(text);
  await page.keyboard.press('Enter');
}

/** Every record of one object store of the page's chat database, pictures as "type size". */
function records(page, name) {
  return page.evaluate(
    (store) =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('tarvik.chats');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const all = open.result.transaction(store).objectStore(store).getAll();
          const blob = (b) => (b instanceof Blob ? `${b.type} ${b.size}` : b);
          all.onsuccess = () =>
            resolve(all.result.map((r) => ({ ...r, image: blob(r.image), attachmentImage: blob(r.attachmentImage) })));
          all.onerror = () => reject(all.error);
        };
      }),
    name,
  );
}

const legacyHistory = () =>
  JSON.stringify({
    chats: {
      shots: {
        id: 'shots',
        title: 'Со скриншотом',
        lastMessageAt: '2026-01-02T10:00:00.000Z',
        messages: [
          { id: 'g', role: 'assistant', content: 'Привет!', ts: 1 },
          { id: 's', role: 'user', content: 'что тут?', ts: 2, imageBase64: PNG, imageCaption: '1 КБ · сохранено в /tmp/a.png' },
          { id: 'p', role: 'user', content: 'а тут?', ts: 3, attachmentImageDataUrl: `data:image/png;base64,${PNG}`, attachmentCaption: 'Изображение из буфера' },
          { id: 'r', role: 'assistant', content: 'Два пикселя.', ts: 4, routingMode: 'Vision', searchQuery: 'q' },
        ],
      },
      plain: {
        id: 'plain',
        title: 'Простой',
        lastMessageAt: '2026-01-01T10:00:00.000Z',
        messages: [
          { id: 'q', role: 'user', content: 'вопрос', ts: 1 },
          { id: 'a', role: 'assistant', content: 'ответ', ts: 2 },
        ],
      },
    },
  });

test('the old history comes over whole, pictures as Blobs, and the old key goes', async () => {
  await withSetup({}, async ({ url, context }) => {
    const page = await openChat(context, url, { history: legacyHistory() });
    const shot = page.locator('[data-role="user"] img[alt="screenshot"]');
    await shot.waitFor();
    assert.deepEqual(await page.locator('.chatside .row .title').allTextContents(), ['Со скриншотом', 'Простой']);
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), LEGACY), null);
    const stored = await records(page, 'messages');
    const size = Buffer.from(PNG, 'base64').length;
    assert.equal(stored.find((m) => m.id === 's').image, `image/png ${size}`);
    assert.equal(stored.find((m) => m.id === 's').imageBase64, undefined);
    assert.equal(stored.find((m) => m.id === 'p').attachmentImage, `image/png ${size}`);
    // Byte for byte, as the page shows and sends it.
    assert.equal(await shot.getAttribute('src'), `data:image/png;base64,${PNG}`);

    await page.reload();
    await shot.waitFor();
    await page.locator('.chatside .row', { hasText: 'Простой' }).click();
    await page.locator('[data-role="assistant"]', { hasText: 'ответ' }).waitFor();
    assert.equal(await page.locator('.error').count(), 0, 'nothing to report');
  });
});

test('a damaged history is set aside untouched and reported once; new chats are stored apart', async () => {
  const damaged = '{"chats": {"a": {"id": "a", "title": "Пол';
  await withSetup({ TARVIK_DOUBLE_ANSWER: 'ok' }, async ({ url, context }) => {
    const page = await openChat(context, url, { history: damaged, viewport: { width: 380, height: 900 } });
    const notice = 'История чатов повреждена; её копия сохранена, новые чаты сохраняются отдельно.';
    await page.getByRole('alert').filter({ hasText: notice }).waitFor();
    await lookAt(page, '380-history-damaged', { minTarget: 44 });
    assert.equal(await page.evaluate((k) => localStorage.getItem(`${k}.damaged`), LEGACY), damaged);
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), LEGACY), null);
    await send(page, 'новый чат');
    await page.getByRole('button', { name: 'Отправить' }).waitFor();
    await page.reload();
    await page.locator('[data-role="user"]', { hasText: 'новый чат' }).waitFor();
    assert.equal(await page.getByText(notice).count(), 0, 'said once');
    assert.equal(await page.evaluate((k) => localStorage.getItem(`${k}.damaged`), LEGACY), damaged);
  });
});

test('a streaming answer is written as it grows, only its own record, and a reopened one is marked cut', async () => {
  const answer = Array.from({ length: 40 }, (_, i) => `Фрагмент ${i}.`).join(' ');
  await withSetup({ TARVIK_DOUBLE_ANSWER: answer, TARVIK_DOUBLE_CHUNK_BYTES: '12', TARVIK_DOUBLE_CHUNK_DELAY_MS: '100' }, async ({ url, context }) => {
    const page = await openChat(context, url);
    await send(page, 'Долгий ответ');
    await page.locator('.typing').waitFor();
    const stamp = async () => (await records(page, 'chats'))[0]?.lastMessageAt;
    await page.waitForFunction(() => document.querySelector('[data-role="assistant"]:last-child')?.textContent.includes('Фрагмент 3'));
    const before = await stamp();
    // What was on screen a second ago is stored by now, still marked as arriving.
    const shown = (await lastAnswer(page).locator('.md').textContent()).replace('▍', '').trim();
    await page.waitForTimeout(1000);
    const saved = (await records(page, 'messages')).find((m) => m.role === 'assistant' && m.streaming);
    assert.ok(saved, 'the answer is stored while it streams');
    assert.ok(saved.content.startsWith(shown), `stored ${JSON.stringify(saved.content)}, shown ${JSON.stringify(shown)}`);
    assert.equal(await stamp(), before, 'the chat record is left alone while the answer streams');

    // A page that goes away mid-answer leaves the answer as last written; reopened, it is cut.
    const again = await context.newPage();
    await page.close({ runBeforeUnload: false });
    await again.goto(url);
    // The greeting is shown until the stored chat has been read.
    await again.locator('.row.open').waitFor();
    const text = await lastAnswer(again).locator('.md').textContent();
    assert.ok(text.trim().endsWith('⚠ Ответ оборван: панель была закрыта во время ответа'), text);
    assert.ok(text.startsWith(shown), text);
    assert.equal(await again.locator('.typing').count(), 0);
  });
});

test('an answer cut by the server keeps what came, with the reason under it', async () => {
  const answer = 'Первая часть ответа, вторая часть ответа, третья часть ответа.';
  for (const [env, reason, errorLine] of [
    [{ TARVIK_DOUBLE_END_EARLY: '1' }, 'соединение закрыто до конца ответа', null],
    // Cut off mid-event, without the closing chunk: a lost connection.
    [{ TARVIK_DOUBLE_DROP_AFTER_BYTES: '1000' }, null, /^⚠ Стрим оборвался: \S/],
  ]) {
    const pace = { TARVIK_DOUBLE_CHUNK_BYTES: '40', TARVIK_DOUBLE_CHUNK_DELAY_MS: '20' };
    await withSetup({ TARVIK_DOUBLE_ANSWER: answer, ...pace, ...env }, async ({ url, context }) => {
      const page = await openChat(context, url);
      await send(page, 'Ответь');
      await page.getByRole('button', { name: 'Отправить' }).waitFor();
      const text = (await lastAnswer(page).locator('.md').textContent()).trim();
      const note = text.slice(text.indexOf('⚠ Ответ оборван: '));
      assert.ok(text.startsWith('Первая'), text);
      if (reason) assert.equal(note, `⚠ Ответ оборван: ${reason}`);
      else assert.match(note, /^⚠ Ответ оборван: \S/);
      const line = page.locator('.error');
      if (errorLine) assert.match(await line.textContent(), errorLine);
      else assert.equal(await line.count(), 0);
      await page.reload();
      await page.locator('[data-role="assistant"]', { hasText: note }).waitFor();
    });
  }
});

test('a failing store is told on the error line and a banner until a save succeeds; nothing is lost', async () => {
  await withSetup({ TARVIK_DOUBLE_ANSWER: 'Ответ, который должен остаться.' }, async ({ url, context }) => {
    const page = await context.newPage();
    await page.setViewportSize({ width: 380, height: 900 });
    // The store refuses every write while the test says so, as a full disk would.
    await page.addInitScript(() => {
      localStorage.setItem('tarvik.onboarding.completed.v1', 'true');
      const put = IDBObjectStore.prototype.put;
      IDBObjectStore.prototype.put = function (...args) {
        if (localStorage.getItem('test.full') === '1') throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
        return put.apply(this, args);
      };
    });
    await page.goto(url);
    await send(page, 'до сбоя');
    await page.getByRole('button', { name: 'Отправить' }).waitFor();
    await page.evaluate(() => localStorage.setItem('test.full', '1'));
    await send(page, 'во время сбоя');
    await page.getByRole('button', { name: 'Отправить' }).waitFor();
    await page.locator('.error', { hasText: '⚠ Не удалось сохранить чат: The quota has been exceeded.' }).waitFor();
    const banner = page.getByRole('status').filter({ hasText: 'Чат не сохранён' });
    await banner.waitFor();
    await lookAt(page, '380-chat-unsaved', { minTarget: 44 });
    // Still refused at the next retry: the banner stays.
    await page.waitForTimeout(10_500);
    assert.equal(await banner.count(), 1);
    await page.evaluate(() => localStorage.removeItem('test.full'));
    await banner.waitFor({ state: 'detached', timeout: 11_000 });
    assert.equal(await page.locator('.error').count(), 0);
    await page.reload();
    await page.locator('[data-role="user"]', { hasText: 'во время сбоя' }).waitFor();
    assert.equal(await page.locator('[data-role="assistant"]', { hasText: 'Ответ, который должен остаться.' }).count(), 2);
  });
});
