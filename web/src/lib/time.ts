// Relative times of the chat list.

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

export function relativeTime(iso: string, now: number = Date.now(), locale?: string): string {
  const then = Date.parse(iso);
  if (Number.isNaN(then)) return '';
  const age = now - then;
  if (age < MINUTE) return 'now';
  if (age < HOUR) return `${Math.floor(age / MINUTE)}m ago`;
  if (age < DAY) return `${Math.floor(age / HOUR)}h ago`;
  const days = Math.floor(age / DAY);
  if (days === 1) return 'yesterday';
  if (days < 7) return `${days}d ago`;
  return new Date(then).toLocaleDateString(locale, { month: 'short', day: 'numeric' });
}

// An ISO 8601 date, optionally with a time and a zone.
const ISO = /^\d{4}-\d{2}-\d{2}(?:[T ]\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:Z|[+-]\d{2}:?\d{2})?)?$/;

/**
 * An ISO date-time as the user's locale writes it (date and time, or the date alone when that is all
 * there is). Anything else, such as an already readable "2 часа назад", is shown as it came.
 */
export function localDateTime(text: string, locale?: string, timeZone?: string): string {
  const trimmed = text.trim();
  if (!ISO.test(trimmed)) return text;
  const time = Date.parse(trimmed);
  if (Number.isNaN(time)) return text;
  const dateOnly = trimmed.length === 10;
  // A bare date is a calendar day, not midnight in UTC, so it is not moved into the local zone.
  return new Date(time).toLocaleString(locale, {
    dateStyle: 'medium',
    ...(dateOnly ? { timeZone: 'UTC' } : { timeStyle: 'short', timeZone }),
  });
}
