// A card shows at most three lines of its text (one for a link): even across a 4K screen
// that is under 2,000 characters. Laying out the rest of a long text (a 5 MB log) only costs
// time and memory, so a card is given the beginning it can show.
export const CARD_TEXT_LIMIT = 3000;

/** The beginning of `text` that a card can show, never cutting a character in two. */
export function cardText(text: string | null): string {
  if (text === null || text.length <= CARD_TEXT_LIMIT) return text ?? '';
  const end = isHighSurrogate(text.charCodeAt(CARD_TEXT_LIMIT - 1)) ? CARD_TEXT_LIMIT - 1 : CARD_TEXT_LIMIT;
  return text.slice(0, end);
}

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}
