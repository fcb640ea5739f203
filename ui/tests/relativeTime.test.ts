import { describe, expect, it } from 'vitest';

import { formatRelativeTime } from '../src/logic/relativeTime';

const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;
// 5 March 2026, 12:00 local time.
const now = new Date(2026, 2, 5, 12, 0, 0).getTime();

describe('formatRelativeTime', () => {
  it.each([
    [-5_000, 'en', 'just now'],
    [0, 'en', 'just now'],
    [59_999, 'en', 'just now'],
    [60_000, 'en', '1 min ago'],
    [59 * MIN + 59_999, 'en', '59 min ago'],
    [HOUR, 'en', '1 h ago'],
    [23 * HOUR + 59 * MIN, 'en', '23 h ago'],
    [DAY, 'en', '1 d ago'],
    [6 * DAY + 23 * HOUR, 'en', '6 d ago'],
    [7 * DAY, 'en', '2/26'],
    [7 * DAY, 'zh-CN', '2/26'],
    [3 * MIN, 'zh-CN', '3 分钟前'],
    [2 * DAY, 'de', 'vor 2 T.'],
    [5 * MIN, 'fr', 'il y a 5 min'],
  ])('%i ms ago in %s', (age, language, expected) => {
    expect(formatRelativeTime(language, now - age, now)).toBe(expected);
  });

  // "12/8" reads as 12 August outside English: each language has its own order.
  it.each([
    ['en', '2/26'],
    ['zh-CN', '2/26'],
    ['de', '26.2.'],
    ['fr', '26/02'],
    ['es', '26/2'],
    ['pt', '26/02'],
  ])('gives the short date of %s, without this year', (language, expected) => {
    expect(formatRelativeTime(language, new Date(2026, 1, 26, 8, 0, 0).getTime(), now)).toBe(expected);
  });

  it.each([
    ['en', '1/9/2025'],
    ['zh-CN', '2025/1/9'],
    ['de', '9.1.2025'],
  ])('adds the year for an entry of another year in %s', (language, expected) => {
    expect(formatRelativeTime(language, new Date(2025, 0, 9, 8, 0, 0).getTime(), now)).toBe(expected);
  });
});
