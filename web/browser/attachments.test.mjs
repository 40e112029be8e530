// Pictures in the chat against the model-server double: a pasted image asked
// about at the server's native /api/chat, and a screenshot from the shell
// travelling with the next message to the vision model.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { lastAnswer, lookAt, openChat, withSetup } from './harness.mjs';

/** A real PNG made by the page itself, as a data URL. */
function makePng(page, width, height) {
  return page.evaluate(
    async ([w, h]) => {
      const canvas = new OffscreenCanvas(w, h);
      const g = canvas.getContext('2d');
      g.fillStyle = '#3a6';
      g.fillRect(0, 0, w, h);
      // Noise over a quarter of it, so the file is the size of a busy desktop's, not of a flat colour.
      const noise = g.createImageData(w / 2, h / 2);
      for (let i = 0; i < noise.data.length; i++) noise.data[i] = (i * 2654435761) >>> 24;
      g.putImageData(noise, 0, 0);
      const blob = await canvas.convertToBlob({ type: 'image/png' });
      return new Promise((done) => {
        const reader = new FileReader();
        reader.onload = () => done(reader.result);
        reader.readAsDataURL(blob);
      });
    },
    [width, height],
  );
}

test('a pasted image is asked about once at /api/chat, and both sides of the exchange stay in the chat', async () => {
  await withSetup({ TARVIK_DOUBLE_ECHO: '1' }, async ({ url, context }) => {
    const page = await openChat(context, url, { viewport: { width: 380, height: 1080 } });
    const dataUrl = await makePng(page, 64, 48);
    const field = page.locator('.composer .field');
    await field.click();
    await page.evaluate(async (src) => {
      const blob = new Blob([Uint8Array.from(atob(src.slice(src.indexOf(',') + 1)), (c) => c.charCodeAt(0))], { type: 'image/png' });
      const data = new DataTransfer();
      data.items.add('plain text first', 'text/plain');
      data.items.add(new File([blob], 'clip.png', { type: 'image/png' }));
      document.querySelector('.composer .field').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, dataUrl);
    const box = page.locator('.pasted');
    await box.getByText('Изображение из буфера').waitFor();
    assert.equal(await field.inputValue(), '', 'an image paste puts no text into the field');
    await lookAt(page, '380-pasted-image', { minTarget: 44 });

    // Removing it gives the field back its focus; a second paste brings it back.
    await page.getByRole('button', { name: 'Убрать изображение' }).click();
    assert.equal(await box.count(), 0);
    assert.ok(await field.evaluate((el) => el === document.activeElement));
    await page.evaluate(async (src) => {
      const blob = new Blob([Uint8Array.from(atob(src.slice(src.indexOf(',') + 1)), (c) => c.charCodeAt(0))], { type: 'image/png' });
      const data = new DataTransfer();
      data.items.add(new File([blob], 'clip.png', { type: 'image/png' }));
      document.querySelector('.composer .field').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, dataUrl);
    await box.waitFor();

    await field.fill('Что на картинке?');
    const asked = page.waitForRequest((r) => r.url() === 'http://127.0.0.1:11434/api/chat');
    await page.keyboard.press('Enter');
    const body = (await asked).postDataJSON();
    assert.deepEqual(body, {
      model: 'gemma3:4b',
      stream: false,
      messages: [{ role: 'user', content: 'Что на картинке?', images: [dataUrl.slice('data:image/png;base64,'.length)] }],
    });
    // The double echoes the question: its answer is the proof that it took the image.
    await lastAnswer(page).getByText('Что на картинке?').waitFor();
    const question = page.locator('[data-role="user"]').last();
    assert.match(await question.textContent(), /Изображение из буфера/);
    assert.equal(await question.locator('img').getAttribute('src'), dataUrl);
    assert.equal(await box.count(), 0);
    assert.equal(await field.inputValue(), '');
  });
});

test('a failing pasted-image question says why on the error line and keeps the image', async () => {
  await withSetup({ TARVIK_DOUBLE_MODELS: 'gemma2:2b' }, async ({ url, context }) => {
    const page = await openChat(context, url);
    const dataUrl = await makePng(page, 8, 8);
    await page.evaluate(async (src) => {
      const blob = new Blob([Uint8Array.from(atob(src.slice(src.indexOf(',') + 1)), (c) => c.charCodeAt(0))], { type: 'image/png' });
      const data = new DataTransfer();
      data.items.add(new File([blob], 'clip.webp', { type: 'image/webp' }));
      document.querySelector('.composer .field').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, dataUrl);
    await page.locator('.pasted').waitFor();
    await page.getByRole('button', { name: 'Отправить' }).click();
    const line = page.getByRole('alert');
    await line.waitFor();
    assert.match(await line.textContent(), /^⚠ Vision HTTP 404 from Ollama: \{"error":"model \\?"gemma3:4b\\?" not found/);
    assert.equal(await page.locator('.pasted').count(), 1);
  });
});

/** The program's message handler, answering a screenshot the test made; other commands get nothing. */
async function shellWithScreenshot(page, dataUrl, { hold = false } = {}) {
  await page.evaluate(([src, held]) => {
    // Held: the screenshot is answered only when the test calls window.__releaseShot().
    const released = held ? new Promise((r) => (window.__releaseShot = r)) : Promise.resolve();
    const base64 = src.slice(src.indexOf(',') + 1);
    const bytes = Math.floor((base64.length * 3) / 4) - (base64.endsWith('==') ? 2 : base64.endsWith('=') ? 1 : 0);
    window.webkit = {
      messageHandlers: {
        tarvik: {
          postMessage: async ({ command }) => {
            if (command !== 'capture_screen') return null;
            await released;
            return { path: '/tmp/tarvik-shot-7-1.png', base64, bytes };
          },
        },
      },
    };
  }, [dataUrl, hold]);
}

/** A shell whose file dialog picks `path` from the given files (name → text, or a data URL for a picture). */
async function shellWithFiles(page, path, files) {
  await page.evaluate(([chosen, all]) => {
    const entry = (p) => ({ name: p.split('/').pop(), path: p, is_dir: false, is_file: true, size: all[p].length, modified: 1 });
    window.webkit = {
      messageHandlers: {
        tarvik: {
          postMessage: async ({ command, args }) => {
            if (command === 'open_file_dialog') return args.title === 'Прикрепить файл к чату' ? chosen : null;
            if (command === 'file_info') return entry(args.path);
            if (command === 'read_text_file') return { path: args.path, content: all[args.path], size: all[args.path].length };
            if (command === 'read_image_data_url') return all[args.path];
            return null;
          },
        },
      },
    };
  }, [path, files]);
}

test('an attached text file and an attached picture travel with the next message', async () => {
  await withSetup({ TARVIK_DOUBLE_ANSWER: 'Принято.' }, async ({ url, context }) => {
    const page = await openChat(context, url, { viewport: { width: 380, height: 1080 } });
    const text = 'первая строка\n'.repeat(500);
    await shellWithFiles(page, '/home/u/notes.md', { '/home/u/notes.md': text });
    await page.getByRole('button', { name: 'Прикрепить файл' }).click();
    const box = page.locator('.box.attached');
    await box.locator('pre').waitFor();
    const caption = await box.locator('.caption').textContent();
    assert.match(caption, /^📄 notes\.md · \d+(\.\d)? КБ$/);
    assert.equal(await page.locator('.composer .field').getAttribute('placeholder'), 'Комментарий к notes.md…');
    await lookAt(page, '380-attached-file', { minTarget: 44 });
    let sent = page.waitForRequest((r) => r.url().endsWith('/v1/chat/completions'));
    await page.locator('.composer .send').click(); // nothing typed: the file alone is a message
    let body = (await sent).postDataJSON();
    const snippet = text.slice(0, 5000) + `\n\n…[обрезано, всего ${text.length} символов]`;
    assert.equal(body.messages.at(-1).content, `[Файл: ${caption}]\n\`\`\`\n${snippet}\n\`\`\``);
    assert.equal(await box.count(), 0, 'the box is emptied once sent');
    await lastAnswer(page).getByText('Принято.').waitFor();

    const picture = await makePng(page, 64, 48);
    await shellWithFiles(page, '/home/u/photo.png', { '/home/u/photo.png': picture });
    await page.getByRole('button', { name: 'Прикрепить файл' }).click();
    await page.locator('.box.attached img').waitFor();
    await page.locator('.composer .field').fill('что на фото?');
    sent = page.waitForRequest((r) => r.url().endsWith('/v1/chat/completions'));
    await page.keyboard.press('Enter');
    body = (await sent).postDataJSON();
    assert.equal(body.model, 'gemma3:4b', 'a picture goes to the vision model');
    assert.deepEqual(body.messages.at(-1).content, [
      { type: 'text', text: 'что на фото?' },
      { type: 'image_url', image_url: { url: picture, detail: 'auto' } },
    ]);
  });
});

test('a 4K screenshot joins the chat without stalling the page and goes to the vision model with the next message', async () => {
  await withSetup({ TARVIK_DOUBLE_ANSWER: 'Вижу экран.' }, async ({ url, context }) => {
    const page = await openChat(context, url, { viewport: { width: 380, height: 1080 } });
    const png = await makePng(page, 3840, 2160);
    const base64 = png.slice(png.indexOf(',') + 1);
    assert.ok(base64.length > 2_000_000, `a screenshot of realistic weight: ${base64.length} characters`);
    await shellWithScreenshot(page, png);

    // The longest gap between frames while the picture arrives, is drawn and stored.
    await page.evaluate(() => {
      window.__gap = 0;
      window.__long = 0;
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.__long = Math.max(window.__long, e.duration);
      }).observe({ type: 'longtask' });
      let last = performance.now();
      const tick = (t) => {
        window.__gap = Math.max(window.__gap, t - last);
        last = t;
        if (!window.__stopFrames) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    await page.getByRole('button', { name: 'Скриншот основного монитора' }).click();
    const shot = page.locator('[data-role="user"] img').last();
    await shot.waitFor();
    await shot.evaluate((img) => img.decode());
    await page.waitForTimeout(600);
    const gap = await page.evaluate(() => ((window.__stopFrames = true), window.__gap));
    const longest = await page.evaluate(() => window.__long);
    // Measured here: a longest frame gap of 300 ms and task of 164 ms (drawing the picture), against
    // 0.9 s when every save wrote the picture again. The loose bound only catches a multi-second
    // freeze of decoding or copying the Base64 on the page's thread.
    assert.ok(gap < 1500 && longest < 1500, `the page kept drawing: longest frame gap ${Math.round(gap)} ms, task ${Math.round(longest)} ms`);
    const kb = Math.round(Math.floor((base64.length * 3) / 4 - (base64.endsWith('=') ? 1 : 0) - (base64.endsWith('==') ? 1 : 0)) / 1024);
    assert.equal(await page.locator('[data-role="user"] .caption').last().textContent(), `${kb} КБ · сохранено в /tmp/tarvik-shot-7-1.png`);
    await lookAt(page, '380-screenshot', { minTarget: 44 });

    await page.locator('.composer .field').fill('Что тут?');
    const sent = page.waitForRequest((r) => r.url().endsWith('/v1/chat/completions'));
    await page.keyboard.press('Enter');
    const body = (await sent).postDataJSON();
    assert.equal(body.model, 'gemma3:4b', 'an image goes to the vision model');
    const users = body.messages.filter((m) => m.role === 'user');
    assert.deepEqual(users.at(-2).content, [
      { type: 'text', text: `[Скриншот: ${kb} КБ · сохранено в /tmp/tarvik-shot-7-1.png]` },
      { type: 'image_url', image_url: { url: `data:image/png;base64,${base64}`, detail: 'auto' } },
    ]);
    assert.equal(users.at(-1).content, 'Что тут?');
    await lastAnswer(page).getByText('Вижу экран.').waitFor();
  });
});

test('/describe sends a fresh screenshot with the question; the buttons wait while it is taken', async () => {
  await withSetup({ TARVIK_DOUBLE_ANSWER: 'Редактор кода.' }, async ({ url, context }) => {
    const page = await openChat(context, url);
    await shellWithScreenshot(page, await makePng(page, 320, 200), { hold: true });
    await page.locator('.composer .field').fill('/describe что за окно?');
    const sent = page.waitForRequest((r) => r.url().endsWith('/v1/chat/completions'));
    await page.keyboard.press('Enter');
    // Both screenshot buttons show the wait mark until the shell answers; attaching a file stays open.
    assert.deepEqual(
      await page.locator('.composer .tool').evaluateAll((els) => els.slice(0, 3).map((b) => [b.textContent.trim(), b.disabled])),
      [
        ['…', true],
        ['📎', false],
        ['…', true],
      ],
    );
    await page.evaluate(() => window.__releaseShot());
    const body = (await sent).postDataJSON();
    const last = body.messages.at(-1);
    assert.equal(body.model, 'gemma3:4b');
    assert.match(last.content[0].text, /^\[Скриншот: Скриншот основного монитора · \d+ КБ · \/tmp\/tarvik-shot-7-1\.png\]\n+что за окно\?$/);
    await lastAnswer(page).getByText('Редактор кода.').waitFor();
    assert.equal(await page.locator('.composer .field').inputValue(), '');
  });
});
