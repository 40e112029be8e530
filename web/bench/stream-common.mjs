// What the streaming benchmarks share. The answer they stream: a mixed Markdown answer like a model writes, long enough
// for 30 s at 50 tokens a second.
export function streamedAnswer() {
  const parts = [];
  for (let i = 0; parts.join('\n\n').length < 60_000; i++) {
    parts.push(`## Шаг ${i + 1}: настройка`);
    parts.push(`Здесь **важный** текст номер ${i} с \`inline code\`, ссылкой https://example.org/${i} и ~~старым~~ советом. Ещё одно предложение, чтобы абзац был похож на настоящий ответ модели.`);
    parts.push('- пункт один\n- пункт два с *курсивом*\n- [x] задача сделана');
    parts.push('```ts\nfunction step' + i + '(x: number): number {\n  return x * ' + i + ';\n}\n```');
    if (i % 3 === 0) parts.push('| ключ | значение |\n|---|---|\n| a | 1 |\n| b | 2 |');
  }
  return parts.join('\n\n');
}

/**
 * Puts the page into the state it is in inside the panel while an answer streams: the program's
 * supervisor has reported the model server ready. Outside the program nobody does, and the header's
 * "checking" pill would pulse through the whole measurement.
 */
export function serverReady(page) {
  return page.evaluate(() => window.dispatchEvent(new CustomEvent('tarvik:ollama-ready', { detail: null })));
}
