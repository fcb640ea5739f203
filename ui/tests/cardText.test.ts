import { describe, expect, it } from 'vitest';

import { CARD_TEXT_LIMIT, cardText } from '../src/logic/cardText';

describe('cardText', () => {
  it('keeps what a card can show and no more', () => {
    expect(cardText(null)).toBe('');
    expect(cardText('short\n\n  text')).toBe('short\n\n  text');
    const long = 'x'.repeat(5_000_000);
    expect(cardText(long)).toBe('x'.repeat(CARD_TEXT_LIMIT));
  });

  it('never cuts a character outside the Basic Multilingual Plane in two', () => {
    const text = 'a'.repeat(CARD_TEXT_LIMIT - 1) + '🙂' + 'b';
    expect(cardText(text)).toBe('a'.repeat(CARD_TEXT_LIMIT - 1));
    expect(cardText('a'.repeat(CARD_TEXT_LIMIT - 2) + '🙂b')).toBe('a'.repeat(CARD_TEXT_LIMIT - 2) + '🙂');
  });
});
