// The voice button in the built page with chromium's generated microphone:
// the page records with its own MediaRecorder, shows the level and the time,
// and stopping puts the marker into the composer.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { lookAt, openChat, withSetup } from './harness.mjs';

const MARKER = '[voice memo recorded, transcript pending]';

test('record, see the level, stop, and the marker joins the typed text', async () => {
  await withSetup({}, async ({ url, context }) => {
    const page = await openChat(context, url, { viewport: { width: 380, height: 800 } });
    const field = page.locator('.composer .field');
    await field.fill('привет');
    await page.getByRole('button', { name: 'Start voice recording' }).click();
    const stop = page.getByRole('button', { name: 'Stop voice recording' });
    await stop.waitFor();
    assert.equal(await field.getAttribute('placeholder'), '🎙 Говорите…');
    assert.equal(await field.isDisabled(), true);
    // The generated microphone beeps: the bars grow above their resting height at some point.
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.wave .bar')].some((b) => Number(getComputedStyle(b).getPropertyValue('--scale')) > 0.3),
    );
    await page.getByText('0:01').waitFor();
    await lookAt(page, '380-voice-recording', { minTarget: 44 });

    await stop.click();
    await page.getByRole('button', { name: 'Start voice recording' }).waitFor();
    assert.equal(await field.inputValue(), `привет ${MARKER}`);
    assert.equal(await field.isDisabled(), false);
    assert.equal(await field.evaluate((el) => el === document.activeElement), true);

    // Escape cancels: nothing more is inserted.
    await page.getByRole('button', { name: 'Start voice recording' }).click();
    await stop.waitFor();
    await page.keyboard.press('Escape');
    await page.getByText('Recording cancelled.').waitFor();
    assert.equal(await field.inputValue(), `привет ${MARKER}`);
  });
});
