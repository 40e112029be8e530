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

test('a very long answer keeps a few screens of its blocks, and every block stays where it was drawn', async () => {
  const parts = [];
  for (let i = 0; i < 300; i++) {
    parts.push(`## Раздел ${i}`, `Абзац ${i} с **важным** словом и \`кодом\`, чтобы занять строку-другую.`);
    if (i % 3 === 0) parts.push('- один\n- два', '```js\nconsole.log(' + i + ');\n```');
  }
  parts.push('Конец ответа.');
  const messages = [
    { id: 'q', role: 'user', content: 'Длинно', ts: 1 },
    { id: 'a', role: 'assistant', content: parts.join('\n\n'), ts: 2 },
  ];
  const history = JSON.stringify({ chats: { c: { id: 'c', title: 'Длинно', lastMessageAt: '2025-03-02T10:00:00.000Z', messages } } });
  await withSetup({}, async ({ url, context }) => {
    const page = await openChat(context, url, { history, viewport: { width: 380, height: 800 } });
    await page.waitForFunction(() => document.querySelector('[data-role=assistant]:last-child')?.textContent.includes('Конец ответа.'));
    // Where every group is, and how many headings are in the page, once far groups have let go.
    const layout = () =>
      page.evaluate(() => {
        const bubble = document.querySelector('[data-role=assistant]:last-child');
        const groups = [...bubble.querySelectorAll('.group')];
        return {
          tops: groups.map((g) => Math.round(g.getBoundingClientRect().top - bubble.getBoundingClientRect().top)),
          height: bubble.offsetHeight,
          empty: groups.filter((g) => g.childElementCount === 0).length,
          headings: bubble.querySelectorAll('h2').length,
        };
      });
    const drawn = await layout();
    await frames(page, 4);
    const settled = await layout();
    assert.ok(settled.empty > drawn.tops.length / 2, `most groups far off screen are empty: ${settled.empty} of ${drawn.tops.length}`);
    assert.ok(settled.headings < 150, `a few screens of the 300 sections are in the page: ${settled.headings}`);
    assert.deepEqual(settled.tops, drawn.tops, 'emptied groups keep their place');
    assert.equal(settled.height, drawn.height);

    // Scrolled back to the top a screen at a time: what comes into view is there, nothing moves.
    for (let step = 0; step < 200; step++) {
      const top = await page.evaluate(() => {
        const list = document.querySelector('.messages');
        list.scrollTop = Math.max(0, list.scrollTop - 700);
        return list.scrollTop;
      });
      await frames(page, 2);
      const now = await layout();
      assert.deepEqual(now.tops, drawn.tops, `groups in place at ${top}`);
      const seen = await page.evaluate(() => {
        const box = document.querySelector('.messages').getBoundingClientRect();
        return [...document.querySelectorAll('.group')]
          .filter((g) => { const r = g.getBoundingClientRect(); return r.bottom > box.top && r.top < box.bottom; })
          .every((g) => g.childElementCount > 0);
      });
      assert.ok(seen, `every group in view has its content at ${top}`);
      if (top === 0) break;
    }
    assert.ok((await layout()).headings < 150);
  });
});
