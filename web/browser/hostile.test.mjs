// Model answers are untrusted: whatever Markdown or HTML they carry must come
// out inert in the real browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { lastAnswer, openChat, withSetup } from './harness.mjs';

const HOSTILE = [
  '<script>window.__pwned = "script"</script>',
  '<img src=x onerror="window.__pwned = \'img\'">',
  '<iframe src="javascript:window.__pwned = \'iframe\'"></iframe>',
  '[click me](javascript:window.__pwned=\'link\')',
  '[data link](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)',
  '[file link](file:///etc/passwd)',
  '[app link](app://localhost/index.html)',
  '![tracker](http://tracker.example/pixel.png)',
  '<a href="https://ok.example" onclick="window.__pwned=\'onclick\'">html link</a>',
  '<svg onload="window.__pwned=\'svg\'"></svg>',
  '<style>body { display: none }</style>',
  '<form action="http://evil.example"><input name=q></form>',
  '[fine](https://example.org/page)',
  '- [x] done task',
].join('\n\n');

test('a hostile answer is shown as text, with no script, handler, outside request or odd link', async () => {
  await withSetup({ TARVIK_DOUBLE_ANSWER: HOSTILE, TARVIK_DOUBLE_CHUNK_BYTES: '11' }, async ({ url, context }) => {
    const requested = [];
    context.on('request', (r) => requested.push(r.url()));
    const page = await openChat(context, url);
    await page.getByRole('textbox').first().fill('покажи');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Отправить' }).waitFor();
    await page.waitForTimeout(300);
    const answer = lastAnswer(page).locator('.md');

    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
    const found = await answer.evaluate((root) => ({
      tags: [...root.querySelectorAll('script, iframe, svg, style, form, object, embed, img')].map((e) => e.tagName),
      handlers: [...root.querySelectorAll('*')].flatMap((e) => [...e.attributes].filter((a) => /^on/i.test(a.name)).map((a) => a.name)),
      hrefs: [...root.querySelectorAll('a')].map((a) => a.getAttribute('href')),
      inputs: [...root.querySelectorAll('input')].map((i) => [i.type, i.disabled]),
      text: root.textContent,
    }));
    assert.deepEqual(found.tags, []);
    assert.deepEqual(found.handlers, []);
    // Only Markdown web links survive (the raw-HTML one is text); the others keep their text and lose the address.
    assert.deepEqual(found.hrefs.filter((h) => h !== null), ['http://tracker.example/pixel.png', 'https://example.org/page']);
    assert.deepEqual(found.inputs, [['checkbox', true]]);
    // Raw HTML is shown as the text it is.
    assert.ok(found.text.includes('<script>window.__pwned = "script"</script>'), found.text);
    assert.ok(found.text.includes('click me') && found.text.includes('🖼 tracker'));
    assert.ok(await page.locator('header').isVisible(), 'a style block in the answer changes nothing');
    assert.deepEqual(requested.filter((u) => !u.startsWith(url) && !u.startsWith('http://127.0.0.1:11434') && !u.startsWith('http://localhost:11434')), []);
  });
});
