// Every text of the Habr panel, together so they can be checked at a glance.

export const T = {
  placeholder: 'Поиск по Habr: rust, docker, llm…',
  search: 'Найти',
  searching: '…',
  offline: '⚠ zeze-ridudo оффлайн. Запусти:',
  // Started from the companion service's own folder, beside this project's; the
  // same command the backend's offline message names.
  offlineCommand: 'cd ../zeze-ridudo && npm run dev',
  found: (total: number) => `Найдено: ${total}`,
  nothing: 'Ничего не нашлось.',
  author: (author: string) => `👤 ${author}`,
  time: (time: string) => `🕒 ${time}`,
} as const;

/** Articles asked of the companion service per search. */
export const HABR_LIMIT = 15;
