// Screenshots of the built page in Debian's chromium, for checking the look by
// eye. Serve the build first (npm run build && npx vite preview), then:
//   node scripts/screenshots.mjs [base-url] [out-dir]
// Each shot prepares storage and replays shell events the way the program would.
import { chromium } from 'playwright-core';

const base = process.argv[2] ?? 'http://localhost:4319/';
const out = process.argv[3] ?? '/tmp';
const executablePath = process.env.CHROMIUM ?? '/usr/bin/chromium';

const shots = [
  { name: 'tour', width: 380, tourDone: false, events: [] },
  { name: 'chat-narrow', width: 380, tourDone: true, events: [['ollama-ready', null]] },
  {
    name: 'banner-narrow',
    width: 380,
    tourDone: true,
    events: [['ollama-failed', 'spawn ollama: No such file or directory (os error 2)']],
  },
  { name: 'agent-wide', width: 900, tourDone: true, events: [['ollama-ready', null]], click: 'Запустить' },
  { name: 'tour-step2', width: 380, tourDone: false, events: [], clicks: ['Next'] },
];

const browser = await chromium.launch({
  executablePath,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update'],
});
try {
  for (const shot of shots) {
    const page = await browser.newPage({ viewport: { width: shot.width, height: 900 } });
    await page.addInitScript((done) => {
      localStorage.clear();
      if (done) localStorage.setItem('tarvik.onboarding.completed.v1', 'true');
    }, shot.tourDone);
    await page.goto(base);
    await page.waitForSelector('header');
    for (const [name, payload] of shot.events) {
      await page.evaluate(([n, p]) => window.__tarvik.emit(n, p), [name, payload]);
    }
    if (shot.click) await page.getByRole('button', { name: shot.click }).first().click();
    for (const label of shot.clicks ?? []) await page.getByRole('button', { name: label }).click();
    await page.waitForTimeout(300);
    await page.screenshot({ path: `${out}/web-${shot.name}.png` });
    await page.close();
    console.log(`${out}/web-${shot.name}.png`);
  }
} finally {
  await browser.close();
}
