import { describe, expect, it } from 'vitest';

import { actionFor, entrySummary } from '../src/logic/cardName';
import type { ItemView } from '../src/types';
import { itemView } from './itemView';

function entry(kind: string, textContent: string | null, more: Partial<ItemView> = {}): ItemView {
  return itemView({ kind, textContent, ...more });
}

describe('what a screen reader says of an entry', () => {
  it.each([
    ['text on one line, spaces folded', entry('text', '  first line\n\n second\tline '), 'en', 'first line second line'],
    ['a long text cut at 80 characters', entry('text', 'x'.repeat(200)), 'en', `${'x'.repeat(80)}…`],
    ['never half a character', entry('text', '😀'.repeat(90)), 'en', `${'😀'.repeat(80)}…`],
    ['a picture by its size', entry('image', null, { imgWidth: 64, imgHeight: 40 }), 'de', 'Bild 64 × 40'],
    ['a picture of unknown size', entry('image', null), 'fr', 'Image'],
    ['a file list by its names', entry('file', '/a/report.pdf\n/b/notes.txt'), 'en', 'report.pdf, notes.txt'],
  ])('%s', (_, item, language, expected) => {
    expect(entrySummary(language, item)).toBe(expected);
  });

  it('names each card control with its entry', () => {
    expect(actionFor('en', 'Delete', entry('text', 'hello'))).toBe('Delete: hello');
    expect(actionFor('fr', 'Supprimer', entry('text', 'salut'))).toBe('Supprimer : salut');
    expect(actionFor('zh-CN', '删除', entry('text', '你好'))).toBe('删除：你好');
  });
});
