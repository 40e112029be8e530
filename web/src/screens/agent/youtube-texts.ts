// Every text of the YouTube panel, together so they can be checked at a glance.

export const T = {
  placeholder: 'Канал: "листобор", "@vizezuzizida" или URL…',
  search: 'Найти',
  searching: '…',
  hint: 'RSS YouTube: без API-ключей, до 15 последних видео. Если имя не резолвится — вставь URL.',
  // Followed by the channel id as code.
  channel: 'Канал: ',
  nothing: 'Видео не нашлись.',
  published: (date: string) => `🕒 ${date}`,
} as const;

/** Videos asked for per search. */
export const YOUTUBE_MAX = 10;
