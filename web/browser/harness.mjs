// Shared pieces of the browser tests: the built page served over loopback,
// the model-server double on the page's default port, and Debian's chromium.
// Run inside a private network namespace (scripts/browser-tests.sh), so port
// 11434 is this run's own.
import { spawn } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = fileURLToPath(new URL('.', import.meta.url));
export const DIST = resolve(here, '../dist');
const DOUBLE = process.env.TARVIK_MODEL_SERVER_DOUBLE ?? resolve(here, '../../build/dev/test-bin/ollama');

// The policy the program serves the page with (src/shell/assets.cpp), so the
// page is tested under the same rules as in the window.
export const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; " +
  "font-src 'self' data:; media-src 'self' data: blob:; " +
  "connect-src 'self' http://127.0.0.1:11434 http://localhost:11434; frame-src 'none'; object-src 'none'; base-uri 'none'";

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml' };

/** The policy the program serves once the user has saved a model server at `origin`. */
export function cspWith(origin) {
  return CSP.replace('http://localhost:11434;', `http://localhost:11434 ${origin};`);
}

/** Serves web/dist (or another build of the page) on a free loopback port; resolves to { url, close }. */
export function servePage(dist = DIST, csp = CSP) {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^\/+/, '');
    const file = join(dist, path === '' ? 'index.html' : path);
    if (!file.startsWith(dist) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
      'Content-Security-Policy': csp,
      'Cache-Control': 'no-store',
    });
    createReadStream(file).pipe(res);
  });
  return new Promise((done) =>
    server.listen(0, '127.0.0.1', () =>
      done({ url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) }),
    ),
  );
}

/** Ends a child process with SIGTERM; resolves once it has exited. */
function stopChild(child) {
  return new Promise((r) => {
    // A child ended by a signal has no exit code, only a signal code, and emits no further 'exit'.
    if (child.exitCode !== null || child.signalCode !== null) return r();
    child.once('exit', () => r());
    child.kill('SIGTERM');
  });
}

/** Starts the double on 127.0.0.1:11434 with extra environment; resolves once it answers. */
export async function startDouble(env = {}) {
  const child = spawn(DOUBLE, ['serve'], {
    env: { ...process.env, OLLAMA_HOST: '127.0.0.1:11434', ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let log = '';
  child.stderr.on('data', (d) => (log += d));
  for (let i = 0; i < 100; i++) {
    try {
      if ((await fetch('http://127.0.0.1:11434/')).ok) break;
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  return {
    log: () => log,
    stop: () => stopChild(child),
  };
}

const LLAMA = process.env.TARVIK_LLAMA_SERVER_DIR ?? resolve(here, '../../build/llama-server');

/**
 * llama.cpp's own server with the tiny random model and its vision projector
 * (scripts/llama-server.sh builds both); resolves once /health answers. Its
 * text is babble: assert the protocol, never the words.
 */
export async function startLlamaServer({ port, apiKey } = {}) {
  const args = ['-m', join(LLAMA, 'tiny.gguf'), '--mmproj', join(LLAMA, 'tiny-mmproj.gguf'), '-a', 'tarvik-tiny'];
  args.push('--host', '127.0.0.1', '--port', String(port), '-c', '32768', '-np', '2', '-t', '1', '--offline', '--no-ui');
  if (apiKey) args.push('--api-key', apiKey);
  const child = spawn(join(LLAMA, 'llama-server'), args, { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  child.stderr.on('data', (d) => (log += d));
  for (let i = 0; i < 300; i++) {
    if (child.exitCode !== null) throw new Error(`llama-server ended: ${log}`);
    try {
      if ((await fetch(`http://127.0.0.1:${port}/health`)).ok) break;
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  return {
    url: `http://127.0.0.1:${port}/v1`,
    log: () => log,
    stop: () => stopChild(child),
  };
}

/** Debian's chromium with a fresh profile; close() removes the profile. */
export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'tarvik-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      // A generated microphone, granted without a prompt, for the voice button.
      '--use-fake-device-for-media-stream',
      '--use-fake-ui-for-media-stream',
    ],
    viewport: { width: 900, height: 800 },
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Saved chat history as the page stores it: one question and its answer in each chat, given as
 * [title, question, minutes since its last message (0)]; the chats are keyed a, b, c… in order.
 */
export function savedChats(chats) {
  const entries = chats.map(([title, text, minutesAgo = 0], i) => {
    const id = String.fromCharCode(97 + i);
    const messages = [
      { id: `${id}-q`, role: 'user', content: text, ts: 1 },
      { id: `${id}-a`, role: 'assistant', content: `Ответ про ${text}`, ts: 2 },
    ];
    return [id, { id, title, lastMessageAt: new Date(Date.now() - minutesAgo * 60_000).toISOString(), messages }];
  });
  return JSON.stringify({ chats: Object.fromEntries(entries) });
}

/** A page of the served build with the tour marked done, chat history and window size as given. */
export async function openChat(context, url, { history, viewport } = {}) {
  const page = await context.newPage();
  // Before the page loads: the chat screen lays itself out for the width it is created at.
  if (viewport) await page.setViewportSize(viewport);
  await page.addInitScript((h) => {
    if (sessionStorage.getItem('prepared')) return;
    sessionStorage.setItem('prepared', '1');
    localStorage.clear();
    localStorage.setItem('tarvik.onboarding.completed.v1', 'true');
    if (h) localStorage.setItem('tarvik.chat.history.v1', h);
  }, history ?? null);
  await page.goto(url);
  await page.getByRole('button', { name: 'Отправить' }).waitFor();
  return page;
}

/** The text of the last assistant bubble. */
export function lastAnswer(page) {
  return page.locator('[data-role="assistant"]').last();
}

/** Runs fn with a served page, a browser and a double; everything is stopped afterwards. */
export async function withSetup(doubleEnv, fn, dist = DIST) {
  const served = await servePage(dist);
  const double = await startDouble(doubleEnv);
  const browser = await launchBrowser();
  try {
    await fn({ url: served.url, context: browser.context, double });
  } finally {
    await browser.close();
    await double.stop();
    await served.close();
  }
}

// The file is one function expression; its closing semicolon would end the call's parentheses.
const LAYOUT_CHECK = readFileSync(resolve(here, 'layout-check.js'), 'utf8').trim().replace(/;$/, '');

/** What a person would notice: see layout-check.js. */
export function layoutReport(page, options = {}) {
  return page.evaluate(`(${LAYOUT_CHECK})(${JSON.stringify(options)})`);
}

/** Fails with the report when anything in it is wrong. */
export async function assertLooksRight(page, what, options = {}) {
  const report = await layoutReport(page, options);
  const wrong = ['outside', 'small', 'sideways', 'missingGlyphs'].filter((k) => report[k].length > 0);
  if (wrong.length > 0) throw new Error(`${what}: ${JSON.stringify(report, null, 1)}`);
  return report;
}

const SHOTS = resolve(here, '../../build/artifacts/browser');

/** Checks the page as layoutReport does and keeps a screenshot of it under build/artifacts/browser. */
export async function lookAt(page, name, options = {}) {
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `${name}.png`) });
  return assertLooksRight(page, name, options);
}

/** An answer with a table wider than a narrow bubble and a long line of code. */
export const TABLE_ANSWER = [
  'Сравнение:',
  '',
  '| Рантайм | Язык | Сборщик мусора | Лицензия |',
  '|---|---|---|---|',
  '| Node.js | JavaScript | поколенческий | MIT |',
  '| Deno | TypeScript | поколенческий | MIT |',
  '| Bun | JavaScript | консервативный | MIT |',
  '',
  '```rust',
  'fn main() { println!("очень длинная строка кода, которая шире любого пузыря сообщения в узкой панели"); }',
  '```',
  '',
].join('\n');

const SCROLL_END_CHECK = readFileSync(resolve(here, 'scroll-end-check.js'), 'utf8').trim().replace(/;$/, '');

/** Every scrolling area scrolled to its end: what lies under the bottom navigation (scroll-end-check.js). */
export function scrollEndReport(page) {
  return page.evaluate(`(${SCROLL_END_CHECK})()`);
}

const RECORD_CHAT = readFileSync(resolve(here, 'record-chat.js'), 'utf8').trim().replace(/;$/, '');

/** From the next page load on: what each page of `context` sends to the chat and when streamed tokens arrive (record-chat.js). */
export function recordChat(context) {
  return context.addInitScript({ content: `(${RECORD_CHAT})()` });
}

// axe-core, run with the same options here and in the real window (tests/e2e/panel_e2e.py).
const AXE_SOURCE = readFileSync(resolve(here, '../node_modules/axe-core/axe.min.js'), 'utf8');
export const AXE_OPTIONS = JSON.parse(readFileSync(resolve(here, 'axe-options.json'), 'utf8'));

/** Every axe violation on the page as it is now, one line per rule and element. */
export async function axeViolations(page) {
  // Evaluated through the debugging protocol, so the page's own script policy does not apply.
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(AXE_SOURCE);
  const violations = await page.evaluate((options) => window.axe.run(document, options).then((r) => r.violations), AXE_OPTIONS);
  return violations.flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}): ${n.target.join(' ')} — ${n.failureSummary.replace(/\s+/g, ' ')}`));
}

