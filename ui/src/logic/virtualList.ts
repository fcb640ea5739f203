// Which cards of a long list exist: only those in view and a margin around it. The heights of
// cards not drawn yet are estimated; each drawn card's real height replaces its estimate.

/** Tops of the cards, one per card and one more for the end: `heights` plus a gap after each. */
export function cardOffsets(heights: readonly number[], gap: number): number[] {
  const offsets = new Array<number>(heights.length + 1);
  offsets[0] = 0;
  for (let i = 0; i < heights.length; i++) offsets[i + 1] = offsets[i] + heights[i] + gap;
  return offsets;
}

/** The cards [start, end) that reach into `top`..`top + height` widened by `margin`. */
export function visibleRange(
  offsets: readonly number[],
  top: number,
  height: number,
  margin: number,
): { start: number; end: number } {
  const count = offsets.length - 1;
  const from = top - margin;
  const to = top + height + margin;
  // Scrolled past the end (the list just got shorter): the last card still shows.
  let start = Math.min(firstAbove(offsets, from) - 1, count - 1);
  if (start < 0) start = 0;
  let end = firstAbove(offsets, to);
  if (end > count) end = count;
  if (end < start) end = start;
  return { start, end };
}

// The first index whose offset is greater than `value` (binary search; offsets ascend).
function firstAbove(offsets: readonly number[], value: number): number {
  let low = 0;
  let high = offsets.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (offsets[middle] > value) high = middle;
    else low = middle + 1;
  }
  return low;
}

/** The scroll position that shows card `index` whole, moving as little as possible. */
export function scrollToShow(
  offsets: readonly number[],
  index: number,
  gap: number,
  top: number,
  height: number,
): number {
  const cardTop = offsets[index];
  const cardBottom = offsets[index + 1] - gap;
  if (cardTop < top) return cardTop;
  if (cardBottom > top + height) return cardBottom - height;
  return top;
}
