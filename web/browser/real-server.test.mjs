// The page against a model server somebody else wrote: llama.cpp's own
// llama-server with a tiny random model and vision projector. The address is
// set in the settings as a user would; the chat streams, a screenshot in the
// conversation goes as an image_url part, a pasted picture is asked through
// /v1/chat/completions, and the Ollama-only parts say so. The model babbles:
// only the protocol is asserted, never the words.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { test } from 'node:test';
import { cspWith, lastAnswer, launchBrowser, lookAt, openChat, recordChat, servePage, startLlamaServer } from './harness.mjs';

const PORT = 18080;
const RED = 'iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEklEQVR4nGP4z8CAFWEXHbQSACj/P8Fu7N9hAAAAAElFTkSuQmCC';

/** Sends a message and answers the reply once it has ended (the tiny model may answer within milliseconds). */
async function sendAndFinish(page, text) {
  const answers = page.locator('[data-role="assistant"]');
  const before = await answers.count();
  await page.getByRole('textbox').last().fill(text);
  await page.keyboard.press('Enter');
  await page.waitForFunction((n) => document.querySelectorAll('[data-role="assistant"]').length > n, before);
  await page.getByRole('button', { name: 'Отправить' }).waitFor({ timeout: 30_000 });
  return (await lastAnswer(page).textContent()).trim();
}

test('a llama.cpp server set in the settings serves the chat, pictures and the picker', async () => {
  const llama = await startLlamaServer({ port: PORT });
  const served = await servePage(undefined, cspWith(`http://127.0.0.1:${PORT}`));
  const browser = await launchBrowser();
  try {
    await recordChat(browser.context);
    const page = await openChat(browser.context, served.url, { viewport: { width: 380, height: 1000 } });
    await page.getByRole('button', { name: /Настройки/ }).click();
    const section = page.getByRole('region', { name: 'Сервер моделей' });
    await section.getByRole('textbox', { name: 'Адрес сервера' }).fill(llama.url);
    // Another origin than the one the page was loaded for: saving loads the page again, back in the settings.
    await Promise.all([page.waitForEvent('load'), section.getByRole('button', { name: 'Сохранить' }).click()]);
    await section.waitFor();
    assert.equal(await section.getByRole('textbox', { name: 'Адрес сервера' }).inputValue(), llama.url);
    await section.getByRole('button', { name: 'Проверить' }).click();
    await section.getByText('✓ Сервер отвечает: 1 моделей').waitFor();
    assert.equal(await section.locator('code').allTextContents().then((c) => c.join()), 'tarvik-tiny');
    await page.getByText('Установка моделей доступна только для сервера Ollama').waitFor();
    assert.equal(await page.getByRole('textbox', { name: 'Model to install' }).count(), 0);
    mkdirSync('/work/shots/endpoint', { recursive: true });
    await section.screenshot({ path: '/work/shots/endpoint/380-server-section.png' });
    await lookAt(page, '380-settings-llama-server', { minTarget: 0 });

    // The chat: the composer names the provider, the picker lists the server's model, the answer streams to its end.
    await page.getByRole('button', { name: /Чат/ }).click();
    const field = page.getByRole('textbox').last();
    assert.match(await field.getAttribute('placeholder'), /^Спросить Tarvik \(локальный, /);
    await page.getByRole('button', { name: /change model$/ }).click();
    const option = page.getByRole('option', { name: /tarvik-tiny/ });
    await option.waitFor();
    await option.click();
    const answer = await sendAndFinish(page, 'Привет! Кто ты?');
    assert.ok(answer.length > 0 && !answer.startsWith('⚠') && answer !== '_(пустой ответ от LLM)_', answer);

    // A screenshot already in the conversation goes with the next message as an image_url part.
    // (The chat just answered is saved 400 ms after its last change; the screenshot's chat is newer.)
    await page.waitForTimeout(600);
    await page.evaluate((png) => {
      const doc = JSON.parse(localStorage.getItem('tarvik.chat.history.v1') ?? '{"chats":{}}');
      const messages = [{ id: '1-aaaaaa', role: 'user', content: '', ts: Date.now(), imageBase64: png, imageCaption: '1 КБ · сохранено в /tmp/x.png' }];
      doc.chats.shot = { id: 'shot', title: 'Скриншот', lastMessageAt: '2999-01-01T00:00:00.000Z', messages };
      localStorage.setItem('tarvik.chat.history.v1', JSON.stringify(doc));
    }, RED);
    await page.reload();
    const shotPage = page;
    // The screenshot's chat opens once the store has listed the chats; before that the greeting is shown.
    await shotPage.getByText('1 КБ · сохранено в /tmp/x.png').waitFor();
    const sentBody = shotPage.waitForRequest((r) => r.url() === `${llama.url}/chat/completions`);
    const described = await sendAndFinish(shotPage, 'Что на скриншоте?');
    const parts = (await sentBody).postDataJSON().messages.find((m) => Array.isArray(m.content)).content;
    assert.deepEqual(parts[1], { type: 'image_url', image_url: { url: `data:image/png;base64,${RED}`, detail: 'auto' } });
    assert.ok(!described.startsWith('⚠'), described);

    // A pasted picture: one non-streamed question through /v1/chat/completions.
    await shotPage.evaluate(async (src) => {
      const blob = new Blob([Uint8Array.from(atob(src), (c) => c.charCodeAt(0))], { type: 'image/png' });
      const data = new DataTransfer();
      data.items.add(new File([blob], 'clip.png', { type: 'image/png' }));
      document.querySelector('.composer .field').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, RED);
    await shotPage.locator('.pasted').waitFor();
    const asked = shotPage.waitForResponse((r) => r.url() === `${llama.url}/chat/completions` && r.request().method() === 'POST');
    await shotPage.getByRole('button', { name: 'Отправить' }).click();
    const response = await asked;
    assert.equal(response.status(), 200);
    assert.equal(response.request().postDataJSON().stream, false);
    await shotPage.locator('.pasted').waitFor({ state: 'detached', timeout: 30_000 });
    assert.equal(await shotPage.getByRole('alert').count(), 0);

    const streams = await page.evaluate(() => window.__streams);
    const s = streams[0];
    const ttft = s.first - s.sent;
    const rate = s.tokens > 1 ? ((s.tokens - 1) * 1000) / (s.last - s.first) : 0;
    console.log(`[real-server] first token after ${ttft.toFixed(1)} ms, ${s.tokens} tokens, ${rate.toFixed(0)} tokens/s seen by the page`);
    assert.ok(s.tokens >= 1);
  } finally {
    await browser.close();
    await served.close();
    await llama.stop();
  }
});
