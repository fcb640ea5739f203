import { describe, expect, it } from 'vitest';

import { cardOffsets, scrollToShow, visibleRange } from '../src/logic/virtualList';

describe('virtual list', () => {
  const offsets = cardOffsets([90, 110, 100, 100, 100], 10); // tops 0 100 220 330 440, end 550

  it('adds up heights and gaps', () => {
    expect(offsets).toEqual([0, 100, 220, 330, 440, 550]);
    expect(cardOffsets([], 10)).toEqual([0]);
  });

  it('keeps the cards that reach into the view and its margin', () => {
    const cases: [number, number, number, { start: number; end: number }][] = [
      [0, 150, 0, { start: 0, end: 2 }],
      [0, 150, 100, { start: 0, end: 3 }],
      [230, 100, 0, { start: 2, end: 4 }],
      [500, 200, 0, { start: 4, end: 5 }],
      [0, 10_000, 0, { start: 0, end: 5 }],
      [9_000, 100, 0, { start: 4, end: 5 }],
    ];
    for (const [top, height, margin, range] of cases) {
      expect(visibleRange(offsets, top, height, margin), `${top} ${height} ${margin}`).toEqual(range);
    }
    expect(visibleRange([0], 0, 500, 100)).toEqual({ start: 0, end: 0 });
  });

  it('scrolls as little as shows a card whole', () => {
    expect(scrollToShow(offsets, 2, 10, 0, 150)).toBe(170); // its bottom, 320, at the view's end
    expect(scrollToShow(offsets, 0, 10, 200, 150)).toBe(0);
    expect(scrollToShow(offsets, 1, 10, 100, 150)).toBe(100); // already whole
  });
});
