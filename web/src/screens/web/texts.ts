// Every text of the web search panel, together so they can be checked at a glance.

export const T = {
  placeholder: 'Поиск в интернете: Rust 1.83, что такое SVE…',
  search: '🔍 Найти',
  searching: '…',
  offline: '⚠ web_search оффлайн. Проверь интернет-соединение.',
  // Followed by the backend's name as code.
  found: (total: number) => `Найдено: ${total} · источник: `,
  nothing: 'Ничего не нашлось.',
} as const;

/** Results asked for per search. */
export const WEB_LIMIT = 8;
