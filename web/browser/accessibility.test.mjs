// Every screen and state of the panel at its own width, checked with axe-core
// (WCAG 2.2 AA and best practice): any violation fails, naming rule and element.
// Each is also scrolled to its end, where nothing may lie under the bottom navigation.
// The shell's bridge is a stand-in here, so the tool panels show real content.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { axeViolations, lastAnswer, lookAt, scrollEndReport, savedChats, TABLE_ANSWER, withSetup } from './harness.mjs';

const NARROW = { width: 380, height: 1080 };

/** Before the page loads: a fresh tour, saved chats, and a bridge that answers the panels' commands. */
async function preparePage(context) {
  const page = await context.newPage();
  await page.setViewportSize(NARROW);
  await page.addInitScript((saved) => {
    if (!sessionStorage.getItem('prepared')) {
      sessionStorage.setItem('prepared', '1');
      localStorage.clear();
      localStorage.setItem('tarvik.chat.history.v1', saved);
    }
    const file = (name, isDir, size = 0) => ({ name, path: `/home/u/${name}`, is_dir: isDir, is_file: !isDir, size, modified: 1_765_000_000_000 });
    const answers = {
      model_server_status: { state: 'ok', message: '' },
      get_autostart: false,
      engine_decide: { preferred_model: 'code', fallback_model: 'gemma2:2b', fired: ['code-fence'], score: 5, threshold: 5, flipped: false, code_parse_signal: true, low_confidence: true },
      home_folder: '/home/u',
      list_directory: { entries: [file('project', true), file('notes.md', false, 2048), file('photo.png', false, 900_000)], truncated: false, total: 3 },
      search_files: { hits: [file('project', true), { ...file('report.md', false, 10), path: '/home/u/project/very/deep/folder/tree/of/documents/2026/report.md' }], truncated: true },
      system_info: { cpu_brand: 'AMD Ryzen 7', cpu_cores: 8, cpu_usage_pct: 12.5, ram_total_gb: 23.5, ram_used_gb: 9.1, disks: [{ mount: '/', total_gb: 500, free_gb: 120 }], battery_pct: null, uptime_secs: 7322 },
      list_running_processes: Array.from({ length: 30 }, (_, i) => ({ pid: 100 + i, name: `process-${i}`, memory_mb: 900 - i * 20, cpu_pct: i % 3 })),
      detect_hardware: { os: { name: 'Debian GNU/Linux', version: '12', kernel: '6.1', arch: 'x86_64' }, arch: 'x86_64', cpu: { brand: 'AMD Ryzen 7', cores: 8, threads: 16, frequency_mhz: 3800 }, ram: { total_gb: 25.3, available_gb: 12 }, disk: { free_gb: 120, total_gb: 500, mount_point: '/' }, gpus: [{ vendor: 'AMD', name: 'Radeon 780M', vram_gb: 2.1, driver_version: '', api: 'amdgpu' }], recommended_tier: 'High' },
      list_installed_apps: [{ name: 'Firefox', path: '/usr/share/applications/firefox.desktop', version: '128', source: 'lnk' }],
      list_games: [{ name: 'Portal 2', source: 'steam', appid: '620', install_path: '/games/portal2', last_played: 0 }],
    };
    // The shortcut's state can be changed between loads, to look at the notice it brings.
    const shortcut = () => sessionStorage.getItem('shortcut') ?? 'bound';
    window.webkit = {
      messageHandlers: { tarvik: { postMessage: async ({ command }) => (command === 'shortcut_state' ? shortcut() : answers[command] ?? null) } },
    };
  }, savedChats([['Настройка Nginx', 'nginx'], ['Рецепт борща', 'борщ']]));
  return page;
}

// Every screen is looked at before the test fails, so one run names all that is wrong.
const found = [];

async function check(page, name) {
  await lookAt(page, `a11y-${name}`, { minTarget: 24 });
  for (const line of await axeViolations(page)) found.push(`${name}: ${line}`);
  for (const line of (await scrollEndReport(page)).hidden) found.push(`${name}: under the navigation: ${line}`);
}

test('every screen and state passes axe and ends above the navigation at the panel width', async () => {
  await withSetup({ TARVIK_DOUBLE_ANSWER: TABLE_ANSWER, TARVIK_DOUBLE_CHUNK_BYTES: '40', TARVIK_DOUBLE_CHUNK_DELAY_MS: '30' }, async ({ url, context }) => {
    const page = await preparePage(context);
    await page.goto(url);

    // The tour, step by step.
    const tour = page.getByRole('dialog', { name: 'Local AI in your side panel' });
    await tour.waitFor();
    await check(page, 'tour-1');
    await page.getByRole('button', { name: 'Next' }).click();
    await check(page, 'tour-2');
    await page.getByRole('button', { name: 'Next' }).click();
    await check(page, 'tour-3');
    await page.getByRole('button', { name: 'Finish' }).click();

    await page.getByRole('button', { name: 'Отправить' }).waitFor();
    await page.getByRole('status', { name: /Сервер моделей/ }).waitFor();
    await check(page, 'chat-empty');

    await page.getByRole('button', { name: /change model$/ }).click();
    await page.locator('.drop [role=option]').first().waitFor();
    await check(page, 'picker-open');
    await page.keyboard.press('Escape');

    await page.getByRole('textbox').first().fill('Сравни рантаймы');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Остановить генерацию' }).waitFor();
    await lastAnswer(page).locator('.md').waitFor();
    await check(page, 'chat-streaming');
    // A screen reader reads the answer once, whole: the log is busy while it arrives.
    const log = page.getByRole('log');
    assert.equal(await log.getAttribute('aria-busy'), 'true');
    await page.getByRole('button', { name: 'Отправить' }).waitFor({ timeout: 30_000 });
    assert.equal(await log.getAttribute('aria-busy'), 'false');
    await lastAnswer(page).locator('table').waitFor();
    await check(page, 'chat-long-answer');

    await lastAnswer(page).getByRole('button', { name: /CodeEdit/ }).first().click();
    await page.getByRole('dialog', { name: 'Why CodeEdit?' }).waitFor();
    await check(page, 'routing-dialog');
    await page.getByRole('button', { name: 'Dismiss' }).click();

    await page.getByRole('button', { name: 'Показать историю чатов' }).click();
    await page.locator('.chatside .row').first().waitFor();
    await check(page, 'drawer-open');
    await page.locator('.chatside .row', { hasText: 'Рецепт борща' }).click({ button: 'right' });
    await page.getByRole('menu').waitFor();
    await check(page, 'row-menu');
    await page.getByRole('menuitem', { name: 'Переименовать' }).click();
    await page.getByRole('textbox', { name: 'Новое название чата' }).waitFor();
    await check(page, 'row-rename');
    await page.keyboard.press('Escape');
    await page.locator('.chatside .row', { hasText: 'Рецепт борща' }).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Удалить' }).click();
    await page.getByRole('alertdialog').waitFor();
    await check(page, 'confirm-delete-chat');
    await page.getByRole('button', { name: 'Отмена' }).click();
    await page.keyboard.press('Escape');

    const nav = page.locator('.bottom-nav');
    await nav.getByRole('button', { name: 'Запустить' }).click();
    await page.getByText('Firefox').first().waitFor();
    await check(page, 'tab-launch');
    for (const [sub, ready] of [['Игры', 'Portal 2'], ['Система', 'process-29'], ['YouTube', 'RSS YouTube']]) {
      await page.locator('.subtabs').getByRole('button', { name: sub }).or(page.locator('.subtabs').getByRole('tab', { name: sub })).first().click();
      await page.getByText(ready).first().waitFor();
      await check(page, `tab-agent-${sub}`);
    }

    await nav.getByRole('button', { name: 'Файлы' }).click();
    await page.getByText('notes.md').first().waitFor();
    await check(page, 'tab-files');
    await page.getByRole('searchbox').or(page.locator('.files form[role=search] input')).first().fill('report');
    await page.keyboard.press('Enter');
    await page.getByText(/Найдено/).waitFor();
    await check(page, 'tab-files-search');

    for (const tab of ['Habr', 'Web']) {
      await nav.getByRole('button', { name: tab }).click();
      await page.waitForTimeout(150);
      await check(page, `tab-${tab}`);
    }

    await nav.getByRole('button', { name: 'Настройки' }).click();
    await page.locator('[aria-labelledby=hw-title] dl').waitFor();
    await page.locator("[aria-label='Installed Ollama models']").waitFor();
    await check(page, 'tab-settings');
    await page.getByRole('button', { name: /^Remove / }).first().click();
    await page.getByRole('alertdialog').waitFor();
    await check(page, 'confirm-remove-model');
    await page.getByRole('button', { name: 'Keep' }).click();

    // The page as the shell loads it again after its web process died, on a desktop without the shortcut.
    await page.evaluate(() => sessionStorage.setItem('shortcut', 'unavailable'));
    await page.goto(`${url}?recovered=1`);
    await page.getByText('Панель перезапустила страницу после сбоя').waitFor();
    await check(page, 'recovered-notice');
    await page.locator('.bottom-nav').getByRole('button', { name: 'Настройки' }).click();
    await page.getByText('tarvik_desktop --toggle').first().waitFor();
    await check(page, 'settings-shortcut-notice');
  });
  assert.deepEqual(found, [], `axe violations:\n${found.join('\n')}`);
});
