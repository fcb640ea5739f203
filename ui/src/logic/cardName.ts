import { cardText } from './cardText';
import { fileListSummary, lookupText } from './texts';
import type { ItemView } from '../types';

// What a screen reader says of an entry in a control's name is short: its first words.
const SUMMARY_LIMIT = 80;

/** The entry in a few words: its text's beginning on one line, a picture's size, a file
 *  list's names. */
export function entrySummary(language: string, item: ItemView): string {
  if (item.kind === 'image') {
    return item.imgWidth
      ? lookupText(language, 'pictureSized', { w: item.imgWidth, h: item.imgHeight ?? 0 })
      : lookupText(language, 'kind_image');
  }
  if (item.kind === 'file') return fileListSummary(language, item.textContent);
  const line = cardText(item.textContent).replace(/\s+/g, ' ').trim();
  const characters = [...line];
  return characters.length > SUMMARY_LIMIT ? `${characters.slice(0, SUMMARY_LIMIT).join('')}…` : line;
}

/** The text key of an entry's kind as its badge names it (a list of pictures is pictures). */
export function kindKey(item: ItemView): string {
  return item.kind === 'file' && item.fileKind === 'image' ? 'kind_image' : `kind_${item.kind}`;
}

/** A control's name with the entry it acts on ("Delete: first words"). */
export function actionFor(language: string, action: string, item: ItemView): string {
  return lookupText(language, 'pairLabel', { action, entry: entrySummary(language, item) });
}
