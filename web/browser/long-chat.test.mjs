// A long chat in the built page: only the bubbles near what is seen are drawn, the others keep their room.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { openChat, withSetup } from './harness.mjs';

const EXCHANGES = 150;

function longChat() {
  const messages = [];
  for (let i = 1; i <= EXCHANGES; i++) {
    messages.push({ id: `q-${i}`, role: 'user', content: `Вопрос ${i}`, ts: i * 2 });
    // Answers of different heights, so that a height guessed for one never drawn is wrong.
    const paragraphs = Array.from({ length: 1 + (i % 5) }, (_, p) => `Ответ ${i}, абзац ${p}: текст, который занимает строку-другую.`);
    if (i % 4 === 0) paragraphs.push('```js\nconsole.log(' + i + ');\n```');
    messages.push({ id: `a-${i}`, role: 'assistant', content: paragraphs.join('\n\n'), ts: i * 2 + 1 });
  }
  const chat = { id: 'long', title: 'Вопрос 1', lastMessageAt: '2025-03-02T10:00:00.000Z', messages };
  return JSON.stringify({ chats: { long: chat } });
}

const frames = (page, n = 3) =>
  page.evaluate((k) => new Promise((done) => {
    const step = (left) => (left === 0 ? done() : requestAnimationFrame(() => step(left - 1)));
    step(k);
  }), n);

const state = (page) =>
  page.evaluate(() => {
    const list = document.querySelector('.messages');
    const bubbles = [...list.querySelectorAll('.bubble')];
    const text = (b) => b.querySelector('.md')?.textContent.trim() ?? '';
    return {
      count: bubbles.length,
      first: text(bubbles[0]),
      last: text(bubbles[bubbles.length - 1]),
      gap: list.scrollHeight - list.scrollTop - list.clientHeight,
      screens: list.scrollHeight / list.clientHeight,
    };
  });

test('a long chat draws a few screens of bubbles, opens at its end and scrolls back to its start in place', async () => {
  await withSetup({ TARVIK_DOUBLE_ANSWER: 'Новый ответ.' }, async ({ url, context }) => {
    const page = await openChat(context, url, { history: longChat(), viewport: { width: 380, height: 800 } });
    await page.waitForFunction(() => document.querySelector('.messages .bubble:last-child .md')?.textContent.includes('Ответ 150'));
    await frames(page);
    let now = await state(page);
    assert.ok(now.gap <= 1, `opened at its end (${now.gap} px left)`);
    assert.ok(now.screens > 20, `the list keeps the room of the whole chat (${now.screens.toFixed(1)} screens)`);
    assert.ok(now.count < 30, `a few screens of bubbles drawn, not ${EXCHANGES * 2}: ${now.count}`);

    // Scrolled back as a reader would, a screen at a time: what is seen never jumps when bubbles above
    // it are drawn for the first time, until the chat's first question is reached.
    for (let step = 0; step < 400; step++) {
      const moved = await page.evaluate(() => {
        const list = document.querySelector('.messages');
        if (list.scrollTop === 0) return null;
        const box = list.getBoundingClientRect();
        const seen = [...list.querySelectorAll('.bubble')].find((b) => b.getBoundingClientRect().bottom > box.top + 10);
        const before = seen.getBoundingClientRect().top;
        const by = Math.min(list.scrollTop, 600);
        list.scrollTop -= by;
        return new Promise((done) =>
          requestAnimationFrame(() => requestAnimationFrame(() => done({ shift: seen.getBoundingClientRect().top - before, by, kept: seen.isConnected }))),
        );
      });
      if (moved === null) break;
      assert.ok(moved.kept, 'the bubble that was seen is still drawn a screen later');
      assert.ok(Math.abs(moved.shift - moved.by) <= 2, `scrolled ${moved.by} px, the text moved ${moved.shift} px`);
      assert.ok((await state(page)).count < 40, 'still a few screens of bubbles');
    }
    now = await state(page);
    assert.equal(now.first, 'Вопрос 1', "the top of the list is the chat's start");

    // A new question goes to the end and is followed there.
    await page.getByRole('textbox').first().fill('Ещё вопрос');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Отправить' }).waitFor();
    await page.waitForFunction(() => document.querySelector('.messages .bubble:last-child .md')?.textContent.includes('Новый ответ.'));
    await frames(page);
    now = await state(page);
    assert.ok(now.gap <= 1, `at the end after sending (${now.gap} px left)`);
    assert.ok(now.count < 30, `a few screens of bubbles: ${now.count}`);
  });
});
