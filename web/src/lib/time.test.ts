import { describe, expect, it } from 'vitest';
import { localDateTime } from './time';

describe('dates written the user’s way', () => {
  it.each([
    ['2024-05-01T10:30:00.000Z', 'ru-RU', '1 мая 2024 г., 10:30'],
    ['2024-05-01T10:30:00Z', 'en-GB', '1 May 2024, 10:30'],
    ['2024-05-01T13:30:00+03:00', 'ru-RU', '1 мая 2024 г., 10:30'],
    // A bare day stays that day whatever the zone.
    ['2024-05-01', 'ru-RU', '1 мая 2024 г.'],
    ['2 часа назад', 'ru-RU', '2 часа назад'],
    ['2024-13-45', 'ru-RU', '2024-13-45'],
    ['', 'ru-RU', ''],
  ])('%s in %s', (text, locale, shown) => {
    expect(localDateTime(text, locale, 'UTC')).toBe(shown);
  });
});
