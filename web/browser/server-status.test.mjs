// The header, the banner, the chat and the model picker when the model server
// goes away and comes back while the page is open.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { lastAnswer, openChat, startDouble, withSetup } from './harness.mjs';

test('a server that is down is named as the local server, and one that comes back is found', async () => {
  await withSetup({ TARVIK_DOUBLE_ANSWER: 'Снова на связи.' }, async ({ url, context, double }) => {
    await double.stop();
    let revived = null;
    try {
      const page = await openChat(context, url);
      const pill = page.getByRole('status');
      const banner = page.getByRole('alert').filter({ hasText: 'Ollama не поднялась.' });

      await page.getByRole('textbox').first().fill('Есть кто?');
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Отправить' }).waitFor();
      const answer = (await lastAnswer(page).locator('.md').textContent()).trim();
      assert.match(answer, /^⚠ Сеть: .+\. Локальный сервер Ollama \(http:\/\/127\.0\.0\.1:11434\) не отвечает — запусти его: ollama serve\.$/);
      assert.doesNotMatch(answer, /интернет/);
      // The failed request had the server checked: the header and the banner say so.
      await pill.filter({ hasText: 'Ollama error' }).waitFor();
      await banner.waitFor();

      // Opened now, the picker offers to try again rather than counting no models.
      const picker = page.getByRole('button', { name: /change model$/ });
      await picker.click();
      await page.getByRole('button', { name: 'Try loading the model list again' }).waitFor();
      assert.equal(await page.getByText(/0 models/).count(), 0);
      await page.keyboard.press('Escape');

      revived = await startDouble({ TARVIK_DOUBLE_ANSWER: 'Снова на связи.' });
      await banner.getByRole('button', { name: 'Повторить' }).click();
      await pill.filter({ hasText: 'Ollama OK' }).waitFor();
      await banner.waitFor({ state: 'detached' });

      // The picker asks again on opening, and the chat works.
      await picker.click();
      await page.getByText('2 models installed').waitFor();
      await page.keyboard.press('Escape');
      await page.getByRole('textbox').first().fill('А теперь?');
      await page.keyboard.press('Enter');
      await lastAnswer(page).getByText('Снова на связи.').waitFor();
    } finally {
      await revived?.stop();
    }
  });
});
