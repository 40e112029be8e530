// The tagged block of search results that goes in front of a message sent to the model. The system
// prompt tells the model what the block is and how to cite its numbered entries.

import type { WebSearchResult } from '../types';

const MAX_ITEMS = 5;

/** Only the attribute's own delimiters and tag opener are escaped; the model reads the rest as text. */
function escapeQuery(query: string): string {
  return query.replaceAll('&', '&amp;').replaceAll('"', '&quot;').replaceAll('<', '&lt;');
}

export function searchBlock(query: string, result: WebSearchResult): string {
  const close = '</search_results>';
  const open = (total: number) =>
    `<search_results query="${escapeQuery(query)}" backend="${result.backend}" total="${total}">`;
  if (result.items.length === 0) {
    return [open(0), `[поиск не дал результатов: ${result.error || 'offline'}]`, close].join('\n');
  }
  const lines = result.items
    .slice(0, MAX_ITEMS)
    .map((item, i) => `[${i + 1}] ${item.title} — ${item.snippet}\n    url: ${item.url}`);
  return [open(result.total), ...lines, close].join('\n');
}
