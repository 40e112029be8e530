// How the chat's Markdown keeps up with a streamed answer, in Debian's chromium.
// A 20 KB answer arrives in 2,000 fragments, each in its own task as the page
// receives them from the network, so frames come between them. The message
// view's own code draws it (src/lib/markdown/view.ts: fragments are recorded,
// one render per animation frame, the end drawn at once). Every task that
// touches the answer is timed, including the style and layout it causes, and
// the sum is compared with showing the final text once the same way.
// Targets: total within 3x of the single render, and no task above 16 ms.
// Two paces: "burst", every fragment queued at once (a fast server, or a
// page that was busy), and "paced", a fragment every 2 ms (4 s in all).
//   node bench/stream-render.mjs
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { chromium } from 'playwright-core';

const src = fileURLToPath(new URL('../src/lib/markdown/', import.meta.url));
const bundle = await build({
  stdin: { contents: "export { MarkdownView, pacedFrames } from './view.ts'; export { renderMarkdown } from './render.ts';", resolveDir: src, loader: 'ts' },
  bundle: true,
  format: 'iife',
  globalName: 'md',
  write: false,
  target: 'es2022',
});
// A mixed answer like a model writes: headings, paragraphs, lists, code, tables, quotes.
function answer(size) {
  const parts = [];
  for (let i = 0; parts.join('\n\n').length < size; i++) {
    parts.push(`## Шаг ${i + 1}: настройка`);
    parts.push(`Здесь **важный** текст номер ${i} с \`inline code\`, ссылкой https://example.org/${i} и ~~старым~~ советом. Ещё одно предложение, чтобы абзац был похож на настоящий ответ модели.`);
    parts.push(`- пункт один\n- пункт два с *курсивом*\n- [x] задача сделана`);
    parts.push('```ts\nfunction step' + i + '(x: number): number {\n  return x * ' + i + ';\n}\n```');
    if (i % 3 === 0) parts.push('| ключ | значение |\n|---|---|\n| a | 1 |\n| b | 2 |');
    if (i % 4 === 0) parts.push('> цитата из документации');
  }
  return parts.join('\n\n').slice(0, size);
}

const text = answer(20 * 1024);
const FRAGMENTS = 2000;
const profile = mkdtempSync(join(tmpdir(), 'tarvik-bench-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const page = await context.newPage();
  await page.setContent('<!doctype html><meta charset="utf-8"><style>.block{display:contents}</style><div id="once"></div><div id="stream"></div>');
  await page.addScriptTag({ content: bundle.outputFiles[0].text });
  await page.evaluate(() => {
    window.longTasks = 0;
    new PerformanceObserver((list) => (window.longTasks += list.getEntries().length)).observe({ type: 'longtask' });
  });
  const run = (mode) =>
    page.evaluate(
      ({ text, fragments, mode }) => {
        const md = window.md;
        if (mode === 'once') {
          const box = document.getElementById('once');
          box.textContent = '';
          const t0 = performance.now();
          box.innerHTML = md.renderMarkdown(text);
          const t1 = performance.now();
          void box.offsetHeight;
          return { total: performance.now() - t0, script: t1 - t0 };
        }
        const box = document.getElementById('stream');
        box.textContent = '';
        const times = [];
        // Each task is timed with the layout it leaves behind, which the
        // browser would otherwise do before the next frame.
        let script = 0;
        let fragmentTasks = 0;
        const timed = (work, fragment = false) => {
          const t0 = performance.now();
          work();
          const t1 = performance.now();
          void box.offsetHeight;
          const t = performance.now() - t0;
          times.push(t);
          script += t1 - t0;
          if (fragment) fragmentTasks += t;
        };
        const clock = {
          request: (work) => requestAnimationFrame(() => timed(work)),
          cancel: (id) => cancelAnimationFrame(id),
        };
        const view = new md.MarkdownView(box, md.pacedFrames(clock));
        return new Promise((done) => {
          let received = 0;
          const deliver = (f) => {
            timed(() => view.show(text.slice(0, Math.round((f * text.length) / fragments)), true), true);
            if (++received < fragments) return;
            timed(() => view.show(text, false));
            // A burst may leave text to be drawn on the following frames.
            const finish = () => {
              if (!view.settled) return requestAnimationFrame(finish);
              const frames = times.length - fragments - 1;
              done({ total: times.reduce((a, b) => a + b, 0), max: Math.max(...times), frames, script, fragmentTasks });
            };
            finish();
          };
          // Top-level timers each, so none is clamped for nesting.
          for (let f = 1; f <= fragments; f++) setTimeout(() => deliver(f), mode === 'paced' ? f * 2 : 0);
        });
      },
      { text, fragments: FRAGMENTS, mode },
    );
  // Warm up the JIT for both paths, then take medians.
  for (let i = 0; i < 3; i++) {
    await run('once');
    await run('burst');
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const once = [];
  const onceScript = [];
  const burst = [];
  for (let i = 0; i < 7; i++) {
    const o = await run('once');
    once.push(o.total);
    onceScript.push(o.script);
    burst.push(await run('burst'));
  }
  const paced = [await run('paced'), await run('paced'), await run('paced')];
  const same = await page.evaluate(() => document.getElementById('once').textContent === document.getElementById('stream').textContent);
  const longTasks = await page.evaluate(() => window.longTasks);
  const onceMs = median(once);
  console.log(`answer ${text.length} characters in ${FRAGMENTS} fragments, each in its own task`);
  console.log(`render once: ${onceMs.toFixed(2)} ms (script ${median(onceScript).toFixed(2)} ms, the rest style and layout)`);
  let failed = !same;
  for (const [name, runs] of [
    ['burst', burst],
    ['paced', paced],
  ]) {
    const total = median(runs.map((r) => r.total));
    const max = Math.max(...runs.map((r) => r.max));
    const frames = median(runs.map((r) => r.frames));
    const ratio = total / onceMs;
    console.log(
      `${name}: total ${total.toFixed(2)} ms (${ratio.toFixed(2)}x of once; target 3x), ${frames} frame renders, longest task ${max.toFixed(2)} ms (target 16 ms)`,
    );
    const script = median(runs.map((r) => r.script));
    const fragmentTasks = median(runs.map((r) => r.fragmentTasks));
    console.log(`  of which script ${script.toFixed(2)} ms; the ${FRAGMENTS} fragment tasks ${fragmentTasks.toFixed(2)} ms`);
    if (ratio > 3 || max > 16) failed = true;
  }
  console.log(`long tasks (over 50 ms) seen by the browser: ${longTasks}`);
  console.log(`same text as the single render: ${same}`);
  if (failed) process.exitCode = 1;
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
