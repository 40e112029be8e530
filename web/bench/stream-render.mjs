// How the chat's Markdown keeps up with a streamed answer, in Debian's chromium.
// A 20 KB answer arrives in 2,000 fragments; each fragment updates the
// incremental renderer and the DOM the way the message view does (new finished
// blocks appended once, the open tail replaced). Compared with rendering the
// final text once. Targets: total within 3x of the single render, and no
// fragment above 16 ms.
//   node bench/stream-render.mjs
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { chromium } from 'playwright-core';

const entry = fileURLToPath(new URL('../src/lib/markdown/render.ts', import.meta.url));
const bundle = await build({ entryPoints: [entry], bundle: true, format: 'iife', globalName: 'md', write: false, target: 'es2022' });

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
  await page.setContent('<!doctype html><meta charset="utf-8"><div id="once"></div><div id="stream"></div>');
  await page.addScriptTag({ content: bundle.outputFiles[0].text });
  const result = await page.evaluate(
    ({ text, fragments }) => {
      const md = window.md;
      const once = () => {
        const box = document.getElementById('once');
        const t0 = performance.now();
        box.innerHTML = md.renderMarkdown(text);
        return performance.now() - t0;
      };
      const stream = () => {
        const box = document.getElementById('stream');
        box.textContent = '';
        const inc = new md.IncrementalMarkdown();
        const tail = document.createElement('div');
        box.append(tail);
        let shown = 0;
        const times = [];
        for (let f = 1; f <= fragments; f++) {
          const end = Math.round((f * text.length) / fragments);
          const t0 = performance.now();
          inc.update(text.slice(0, end));
          for (; shown < inc.blocks.length; shown++) {
            const block = document.createElement('div');
            block.innerHTML = inc.blocks[shown].html;
            box.insertBefore(block, tail);
          }
          tail.innerHTML = inc.tail;
          times.push(performance.now() - t0);
        }
        return { total: times.reduce((a, b) => a + b, 0), max: Math.max(...times), count: times.length };
      };
      // Warm up the JIT for both paths, then take the median of several runs.
      for (let i = 0; i < 3; i++) {
        once();
        stream();
      }
      const onceRuns = [];
      const streamRuns = [];
      for (let i = 0; i < 7; i++) {
        onceRuns.push(once());
        streamRuns.push(stream());
      }
      const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      return {
        once: median(onceRuns),
        total: median(streamRuns.map((r) => r.total)),
        max: Math.max(...streamRuns.map((r) => r.max)),
        fragments: streamRuns[0].count,
        same: document.getElementById('once').textContent === document.getElementById('stream').textContent,
      };
    },
    { text, fragments: FRAGMENTS },
  );
  const ratio = result.total / result.once;
  console.log(`answer ${text.length} characters in ${result.fragments} fragments`);
  console.log(`render once: ${result.once.toFixed(2)} ms`);
  console.log(`streamed total: ${result.total.toFixed(2)} ms (${ratio.toFixed(2)}x of once; target 3x)`);
  console.log(`slowest fragment: ${result.max.toFixed(2)} ms (target 16 ms)`);
  console.log(`same text as the single render: ${result.same}`);
  if (ratio > 3 || result.max > 16 || !result.same) process.exitCode = 1;
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
