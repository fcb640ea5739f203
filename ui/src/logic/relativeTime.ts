import { lookupText } from './texts';

const MINUTE = 60_000;
const HOUR = 3_600_000;
const DAY = 86_400_000;
const WEEK = 7 * DAY;

/** How long ago `updatedAt` (ms since 1970) was, as of `now`: minutes, hours and days up to a
 *  week, then the language's own short date (month/day in English and Chinese, day.month. in
 *  German, day/month in French, Spanish and Portuguese), with the year when it is not this
 *  year's. A time in the future counts as just now. */
export function formatRelativeTime(language: string, updatedAt: number, now: number): string {
  const age = now - updatedAt;
  if (age < MINUTE) return lookupText(language, 'justNow');
  if (age < HOUR) return lookupText(language, 'minAgo', { n: Math.floor(age / MINUTE) });
  if (age < DAY) return lookupText(language, 'hourAgo', { n: Math.floor(age / HOUR) });
  if (age < WEEK) return lookupText(language, 'dayAgo', { n: Math.floor(age / DAY) });
  const date = new Date(updatedAt);
  const sameYear = date.getFullYear() === new Date(now).getFullYear();
  return new Intl.DateTimeFormat(language, {
    day: 'numeric',
    month: 'numeric',
    ...(sameYear ? {} : { year: 'numeric' }),
  }).format(date);
}
