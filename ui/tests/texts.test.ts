import { describe, expect, it } from 'vitest';

import { countText, fileListParts, fileListSummary, LANGUAGES, lookupText, splitTemplate, TEXTS } from '../src/logic/texts';

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('text table', () => {
  it('lists the six languages in order', () => {
    expect(LANGUAGES.map((l) => l.code)).toEqual(['en', 'zh-CN', 'pt', 'es', 'de', 'fr']);
  });

  it('has every key in every language with the placeholders of its English text', () => {
    for (const [key, row] of Object.entries(TEXTS)) {
      for (const { code } of LANGUAGES) {
        const text = row[code];
        expect(text, `${key} ${code}`).toBeTruthy();
        expect(placeholders(text), `${key} ${code}`).toEqual(placeholders(row.en));
      }
    }
  });
});

describe('lookupText', () => {
  it.each([
    ['en', 'all', undefined, 'All'],
    ['zh-CN', 'copied', undefined, '已复制'],
    ['de', 'clearCategory', { name: 'Bilder' }, 'Bilder löschen'],
    ['en', 'kind_code', undefined, 'kind_code'], // no such key: the key itself
    ['zh-cn', 'save', undefined, 'Save'], // unknown code: English
    ['xx', 'itemsCount', { n: 0 }, '0 items'],
    ['en', 'itemsCount', { n: 12345 }, '12345 items'],
    ['en', 'itemsCount', undefined, '{n} items'], // no value: the placeholder stays
    ['en', 'emptySearch', { q: ' {n} {q} ' }, 'No matches for “ {n} {q} ”'], // values are not scanned again
    ['en', 'confirmClearBody', { name: 'All', count: 3 }, 'Delete 3 entries in “All”? This cannot be undone.'],
    ['fr', 'checkFailed', { msg: 'HTTP 404' }, 'Échec de la vérification : HTTP 404'],
    ['en', 'constructor', undefined, 'constructor'],
  ] as const)('%s %s', (language, key, values, expected) => {
    expect(lookupText(language, key, values as Record<string, string | number> | undefined)).toBe(expected);
  });

  it('cuts a text at its placeholders for drawing', () => {
    expect(splitTemplate('fr', 'showing')).toEqual({ literal: ['Affichage : ', ''], names: ['name'] });
    expect(splitTemplate('de', 'confirmClearBody').names).toEqual(['count', 'name']);
  });
});

describe('countText', () => {
  it.each([
    ['en', 'itemsCount', 1, '1 item'],
    ['en', 'itemsCount', 0, '0 items'],
    ['en', 'itemsCount', 2, '2 items'],
    ['fr', 'itemsCount', 0, '0 élément'], // French counts 0 as singular
    ['de', 'itemsCount', 1, '1 Eintrag'],
    ['zh-CN', 'itemsCount', 1, '1 条'],
    ['xx', 'itemsCount', 1, '1 item'], // an unknown stored code speaks English
    ['en', 'confirmClearBody', 1, 'Delete 1 entry in “All”? This cannot be undone.'],
    ['es', 'confirmClearBody', 3, 'Se eliminarán 3 elementos de «All». No se puede deshacer.'],
  ] as const)('%s %s %i', (language, key, n, expected) => {
    expect(countText(language, key, n, { name: 'All' })).toBe(expected);
  });
});

describe('fileListSummary', () => {
  it.each([
    ['en', '/home/u/a.png\n/home/u/b.png', 'a.png, b.png'],
    ['zh-CN', '/home/u/a.png\n/home/u/b.png', 'a.png、b.png'],
    ['en', 'C:\\docs\\x.txt\r\n\n  \r\nD:\\y.txt', 'x.txt, y.txt'],
    ['en', '/a/1\n/a/2\n/a/3\n/a/4\n/a/5', '1, 2, 3 and more (5 files)'],
    ['de', '/a/1\n/a/2\n/a/3\n/a/4', '1, 2, 3 und weitere (4 Dateien)'],
    ['zh-CN', '/a/1\n/a/2\n/a/3\n/a/4', '1、2、3 等 4 个文件'],
    ['en', '/media/disk/\n/', 'disk, /'],
    ['en', '/a/{n}.txt', '{n}.txt'],
  ])('%s %j', (language, text, expected) => {
    expect(fileListSummary(language, text)).toBe(expected);
  });

  // The count is its own part, which a card never cuts.
  it.each([
    ['en', '/a/1\n/a/2\n/a/3\n/a/4\n/a/5', { before: '', names: '1, 2, 3', after: ' and more (5 files)' }],
    ['zh-CN', '/a/1\n/a/2\n/a/3\n/a/4', { before: '', names: '1、2、3', after: ' 等 4 个文件' }],
    ['en', '/a/x.txt\n/a/{names}', { before: '', names: 'x.txt, {names}', after: '' }],
  ])('parts in %s of %j', (language, text, expected) => {
    expect(fileListParts(language, text)).toEqual(expected);
  });
});
