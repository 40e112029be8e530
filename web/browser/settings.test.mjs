// The settings screen's model management in the built page: installing through
// the server's pull endpoint with its streamed progress, cancelling, an unknown
// model's error, and removal after a question, with the double as the server.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { lookAt, openChat, withSetup } from './harness.mjs';

async function openSettings(page) {
  await page.getByRole('button', { name: /Настройки/ }).click();
  await page.getByRole('region', { name: 'Your hardware' }).waitFor();
}

const installed = (page) => page.getByRole('list', { name: 'Installed Ollama models' }).locator('.name').allTextContents();

test('a model is installed with visible progress, can be cancelled, and an unknown one says why', async () => {
  // Slow enough that the progress and the cancel button can be seen and used.
  await withSetup({ TARVIK_DOUBLE_MODELS: 'gemma2:2b', TARVIK_DOUBLE_CHUNK_DELAY_MS: '120' }, async ({ url, context }) => {
    const page = await openChat(context, url, { viewport: { width: 380, height: 900 } });
    await openSettings(page);
    await page.getByRole('list', { name: 'Installed Ollama models' }).waitFor();
    assert.deepEqual(await installed(page), ['gemma2:2b']);

    const field = page.getByRole('textbox', { name: 'Model to install' });
    await field.fill('llava:7b');
    await field.press('Enter');
    const bar = page.getByRole('progressbar', { name: 'Download of llava:7b' });
    await bar.waitFor();
    // The bar fills as the server reports the layers' bytes.
    await page.waitForFunction(() => {
      const value = document.querySelector('progress')?.value ?? 0;
      return value > 0.2 && value < 1;
    });
    assert.match(await page.locator('.progress .status').textContent(), /^pulling [0-9a-f]{12} · \d+%$/);
    await bar.scrollIntoViewIfNeeded();
    await lookAt(page, '380-settings-pulling', { minTarget: 0 });
    await bar.waitFor({ state: 'detached', timeout: 15_000 });
    await page.getByText('llava:7b installed.').waitFor();
    assert.deepEqual(await installed(page), ['gemma2:2b', 'llava:7b']);
    // The selects offer the new model, not as a custom one.
    const options = await page.locator('#chat-model option').allTextContents();
    assert.ok(options.includes('llava:7b') && !options.some((o) => o.includes('(custom)')), options.join('|'));

    // Cancel: the download stops and nothing is installed.
    await field.fill('mistral:7b');
    await field.press('Enter');
    await page.getByRole('progressbar', { name: 'Download of mistral:7b' }).waitFor();
    await page.getByRole('button', { name: 'Cancel the download of mistral:7b' }).click();
    await page.getByText('Download of mistral:7b cancelled.').waitFor();
    assert.deepEqual(await installed(page), ['gemma2:2b', 'llava:7b']);

    // A model the registry does not have: the server's own reason, until dismissed.
    await field.fill('gemma9:1b');
    await field.press('Enter');
    const error = page.getByRole('alert').filter({ hasText: 'Could not install gemma9:1b' });
    await error.waitFor();
    assert.match(await error.textContent(), /pull model manifest: file does not exist/);
    await error.scrollIntoViewIfNeeded();
    await lookAt(page, '380-settings-pull-error', { minTarget: 0 });
    await page.getByRole('button', { name: 'Dismiss' }).click();
    await error.waitFor({ state: 'detached' });

    // A recommended model's own button starts the same download (which ones depends on the
    // memory chromium reports, and not every recommended name is in the registry).
    const card = page.getByRole('list', { name: 'Recommended Ollama models' }).getByRole('listitem').first();
    const name = await card.locator('strong').textContent();
    await card.getByRole('button', { name: `Install ${name}` }).click();
    await page.getByRole('progressbar', { name: `Download of ${name}` }).waitFor();
    await page.getByText(new RegExp(`^(${name} installed\\.|.*Could not install ${name}: .+)$`)).waitFor({ timeout: 20_000 });
  });
});

test('removal asks first; the picker on the chat screen lists what is installed afterwards', async () => {
  await withSetup({ TARVIK_DOUBLE_MODELS: 'gemma2:2b,llava:7b' }, async ({ url, context }) => {
    const page = await openChat(context, url, { viewport: { width: 1000, height: 900 } });
    await openSettings(page);
    await page.getByRole('list', { name: 'Installed Ollama models' }).waitFor();

    const question = page.getByRole('alertdialog', { name: /Remove llava:7b from Ollama\?/ });
    await page.getByRole('button', { name: 'Remove llava:7b' }).click();
    await lookAt(page, 'wide-settings-remove-question');
    await question.getByRole('button', { name: 'Keep' }).click();
    assert.deepEqual(await installed(page), ['gemma2:2b', 'llava:7b']);

    await page.getByRole('button', { name: 'Remove llava:7b' }).click();
    await question.getByRole('button', { name: 'Remove' }).click();
    await page.waitForFunction(() => document.querySelectorAll('[aria-label="Installed Ollama models"] li').length === 1);
    assert.deepEqual(await installed(page), ['gemma2:2b']);
    await lookAt(page, 'wide-settings');

    await page.getByRole('button', { name: /Чат/ }).click();
    await page.getByRole('button', { name: /change model$/ }).click();
    await page.getByText('1 model installed').waitFor();
    assert.deepEqual(await page.getByRole('listbox').locator('.mname').allTextContents(), ['gemma2:2b']);
  });
});
