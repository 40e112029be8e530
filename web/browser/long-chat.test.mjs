// A long chat in the built page: only the bubbles near what is seen are drawn, the others keep their room.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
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

/** A long answer of numbered sections: headings to find on screen, paragraphs, lists and code. */
function sections(count) {
  const parts = [];
  for (let i = 0; i < count; i++) {
    parts.push(`## Раздел ${i}`, `Абзац ${i} с **важным** словом и \`кодом\`, чтобы занять строку-другую.`);
    if (i % 3 === 0) parts.push('- один\n- два', '```js\nconsole.log(' + i + ');\n```');
  }
  parts.push('Конец ответа.');
  return parts.join('\n\n');
}

// The answer's headings in the page and how many of them, whether any room for groups not drawn is on
// screen, and where the list is.
const answerState = (page) =>
  page.evaluate(() => {
    const list = document.querySelector('.messages');
    const view = list.getBoundingClientRect();
    const bubble = [...list.querySelectorAll('[data-role=assistant]')].pop();
    const onScreen = (el) => {
      const r = el.getBoundingClientRect();
      return r.bottom > view.top && r.top < view.bottom && r.height > 0;
    };
    return {
      headings: bubble.querySelectorAll('h2').length,
      blankOnScreen: [...bubble.querySelectorAll('.room')].some(onScreen),
      gap: list.scrollHeight - list.scrollTop - list.clientHeight,
      top: list.scrollTop,
      end: bubble.textContent.includes('Конец ответа.'),
    };
  });

// Scrolls the list by `by` px and reports how far a heading seen before moved on screen two frames later.
const scrollBy = (page, by) =>
  page.evaluate((step) => {
    const list = document.querySelector('.messages');
    const view = list.getBoundingClientRect();
    const seen = [...list.querySelectorAll('h2')].find((h) => h.getBoundingClientRect().top > view.top + 40);
    const before = seen?.getBoundingClientRect().top;
    const was = list.scrollTop;
    list.scrollTop = Math.max(0, was + step);
    const scrolled = list.scrollTop - was;
    return new Promise((done) =>
      requestAnimationFrame(() =>
        requestAnimationFrame(() =>
          done({ scrolled, moved: seen?.isConnected ? seen.getBoundingClientRect().top - before : null, name: seen?.textContent }),
        ),
      ),
    );
  }, by);

/** Where the heading named `name` is: on screen, and from the top of its bubble. */
const headingAt = (page, name) =>
  page.evaluate((text) => {
    const h = [...document.querySelectorAll('h2')].find((e) => e.textContent === text);
    if (!h) return null;
    const bubble = h.closest('.bubble').getBoundingClientRect();
    return { screen: h.getBoundingClientRect().top, inBubble: h.getBoundingClientRect().top - bubble.top };
  }, name);

test('a very long answer draws only a few screens of itself, renders the rest as it is scrolled to, and the text never jumps', async () => {
  const count = 600;
  const messages = [
    { id: 'q', role: 'user', content: 'Длинно', ts: 1 },
    { id: 'a', role: 'assistant', content: sections(count), ts: 2 },
  ];
  const history = JSON.stringify({ chats: { c: { id: 'c', title: 'Длинно', lastMessageAt: '2025-03-02T10:00:00.000Z', messages } } });
  await withSetup({}, async ({ url, context }) => {
    const page = await openChat(context, url, { history, viewport: { width: 380, height: 800 } });
    await page.waitForFunction(() => document.querySelector('[data-role=assistant]:last-child')?.textContent.includes('Конец ответа.'));
    await frames(page, 4);
    let now = await answerState(page);
    assert.ok(now.gap <= 1, `opened at the answer's end (${now.gap} px left)`);
    assert.ok(now.headings < count / 4, `a few screens of the ${count} sections are in the page: ${now.headings}`);
    assert.ok(!now.blankOnScreen, 'the end is drawn');

    // Back to the top a screen at a time, as a reader scrolls: what is seen moves exactly as far as
    // the list scrolled, however the heights guessed for what had never been drawn were off, and
    // what comes into view is drawn.
    let steps = 0;
    for (; steps < 400; steps++) {
      const { scrolled, moved, name } = await scrollBy(page, -700);
      if (scrolled === 0) break;
      now = await answerState(page);
      assert.ok(!now.blankOnScreen, `everything on screen is drawn at ${now.top}`);
      assert.ok(now.headings < count / 4, `still a few screens of sections: ${now.headings}`);
      if (moved !== null) assert.ok(Math.abs(moved + scrolled) <= 2, `scrolled ${scrolled} px, "${name}" moved ${moved} px`);
    }
    assert.ok(steps > 10, `scrolled back over many screens (${steps})`);
    assert.ok(await headingAt(page, 'Раздел 0'), "the answer's start is on screen");

    // A part drawn once comes back exactly where it was after it has been let go.
    const middle = await page.evaluate(() => {
      const list = document.querySelector('.messages');
      list.scrollTop = list.scrollHeight / 2;
      return list.scrollTop;
    });
    await frames(page, 2);
    const name = await page.evaluate(() => {
      const view = document.querySelector('.messages').getBoundingClientRect();
      return [...document.querySelectorAll('h2')].find((h) => h.getBoundingClientRect().top > view.top).textContent;
    });
    const seen = await headingAt(page, name);
    await page.evaluate(() => (document.querySelector('.messages').scrollTop = 0));
    await frames(page, 2);
    assert.equal(await headingAt(page, name), null, `"${name}" let go once far from the view`);
    await page.evaluate((y) => (document.querySelector('.messages').scrollTop = y), middle);
    await frames(page, 2);
    assert.deepEqual(await headingAt(page, name), seen, `"${name}" back in the same place, on screen and in its bubble`);
  });
});

test('a long answer is followed to its end while it streams, with a few screens of it in the page', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'tarvik-long-answer-'));
  const file = join(folder, 'answer.md');
  const count = 900;
  writeFileSync(file, sections(count));
  try {
    // About 8 s of stream: writes of 2 KB every 20 ms.
    const env = { TARVIK_DOUBLE_ANSWER_FILE: file, TARVIK_DOUBLE_TOKEN_BYTES: '100', TARVIK_DOUBLE_CHUNK_BYTES: '2048', TARVIK_DOUBLE_CHUNK_DELAY_MS: '20' };
    await withSetup(env, async ({ url, context }) => {
      const page = await openChat(context, url, { viewport: { width: 380, height: 800 } });
      await page.locator('.composer .field').fill('Длинно');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelector('.messages').scrollHeight > 10 * 800);
      await frames(page, 2);
      let now = await answerState(page);
      assert.ok(await page.locator('.composer .stop').isVisible(), 'still streaming');
      assert.ok(now.gap <= 1 && !now.blankOnScreen, `following the drawn end while it streams (${now.gap} px left)`);
      assert.ok(now.headings < count / 4, `a few screens of sections in the page: ${now.headings}`);

      await page.locator('.composer .stop').waitFor({ state: 'detached', timeout: 60_000 });
      await page.waitForFunction(() => document.querySelector('[data-role=assistant]:last-child')?.textContent.includes('Конец ответа.'));
      await frames(page, 3);
      now = await answerState(page);
      assert.ok(now.gap <= 1 && !now.blankOnScreen, `at the drawn end once it is complete (${now.gap} px left)`);
      assert.ok(now.headings < count / 4, `a few screens of sections in the page: ${now.headings}`);
    });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
