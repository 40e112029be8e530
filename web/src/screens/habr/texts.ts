// Every text of the Habr panel, together so they can be checked at a glance.

import { localDateTime } from '../../lib/time';

export const T = {
  placeholder: 'Поиск по Habr: rust, docker, llm…',
  search: 'Найти',
  searching: '…',
  offline: '⚠ zeze-ridudo оффлайн. Запусти:',
  // Started from the companion service's own folder, beside this project's; the
  // same command the backend's offline message names.
  offlineCommand: 'cd ../zeze-ridudo && npm run dev',
  // The service reports every match but sends at most the limit asked for.
  found: (shown: number, total: number) => (shown < total ? `показано ${shown} из ${total}` : `Найдено: ${total}`),
  nothing: 'Ничего не нашлось.',
  author: (author: string) => `👤 ${author}`,
  time: (time: string) => `🕒 ${localDateTime(time)}`,
} as const;

/** Articles asked of the companion service per search. */
export const HABR_LIMIT = 15;
