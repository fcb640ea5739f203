import { describe, expect, it } from 'vitest';

import { clampSelection, decideKey, followSelection, type KeyContext } from '../src/logic/keyboard';

const list: KeyContext = {
  menuOpen: false,
  clearOpen: false,
  view: 'list',
  itemCount: 5,
  selectedIndex: 2,
  focus: 'none',
  textSelected: false,
};
const press = (key: string, ctrlKey = false, metaKey = false, shiftKey = false) => ({ key, ctrlKey, metaKey, shiftKey });

describe('decideKey', () => {
  it.each([
    // context, key, closes menu, action, default cancelled
    ['menu + Escape', { ...list, menuOpen: true }, press('Escape'), true, { kind: 'none' }, false],
    ['menu + ArrowDown', { ...list, menuOpen: true }, press('ArrowDown'), true, { kind: 'select', index: 3 }, true],
    ['menu + clear + Enter', { ...list, menuOpen: true, clearOpen: true }, press('Enter'), true, { kind: 'confirmClear' }, true],
    ['clear + Escape', { ...list, clearOpen: true }, press('Escape'), false, { kind: 'cancelClear' }, true],
    ['clear + Enter', { ...list, clearOpen: true }, press('Enter'), false, { kind: 'confirmClear' }, true],
    ['clear + ArrowDown', { ...list, clearOpen: true }, press('ArrowDown'), false, { kind: 'none' }, false],
    ['clear + Ctrl F', { ...list, clearOpen: true }, press('f', true), false, { kind: 'none' }, false],
    ['settings + Escape', { ...list, view: 'settings' }, press('Escape'), false, { kind: 'showList' }, false],
    ['settings + ArrowDown', { ...list, view: 'settings' }, press('ArrowDown'), false, { kind: 'none' }, false],
    ['settings + Enter', { ...list, view: 'settings' }, press('Enter'), false, { kind: 'none' }, false],
    ['list + Escape', list, press('Escape'), false, { kind: 'hide' }, true],
    ['list + ArrowDown', list, press('ArrowDown'), false, { kind: 'select', index: 3 }, true],
    ['last + ArrowDown', { ...list, selectedIndex: 4 }, press('ArrowDown'), false, { kind: 'select', index: 4 }, true],
    ['empty + ArrowDown', { ...list, itemCount: 0, selectedIndex: 0 }, press('ArrowDown'), false, { kind: 'select', index: 0 }, true],
    ['top + ArrowUp', { ...list, selectedIndex: 0 }, press('ArrowUp'), false, { kind: 'select', index: 0 }, true],
    ['list + ArrowUp', list, press('ArrowUp'), false, { kind: 'select', index: 1 }, true],
    ['list + Enter', list, press('Enter'), false, { kind: 'paste', index: 2 }, true],
    ['empty + Enter', { ...list, itemCount: 0, selectedIndex: 0 }, press('Enter'), false, { kind: 'none' }, false],
    ['Ctrl f', list, press('f', true), false, { kind: 'focusSearch' }, true],
    ['Ctrl F', list, press('F', true), false, { kind: 'focusSearch' }, true],
    ['Meta f', list, press('f', false, true), false, { kind: 'focusSearch' }, true],
    ['plain f', list, press('f'), false, { kind: 'none' }, false],
    ['Delete', list, press('Delete'), false, { kind: 'none' }, false],
    ['Home', list, press('Home'), false, { kind: 'none' }, false],
    // Enter belongs to the focused control; it pastes only from the search box or nowhere.
    ['search + Enter', { ...list, focus: 'search' }, press('Enter'), false, { kind: 'paste', index: 2 }, true],
    ['star + Enter', { ...list, focus: 'control' }, press('Enter'), false, { kind: 'none' }, false],
    ['select + Enter', { ...list, focus: 'text' }, press('Enter'), false, { kind: 'none' }, false],
    ['clear + Enter on Cancel', { ...list, clearOpen: true, focus: 'cancel' }, press('Enter'), false, { kind: 'cancelClear' }, true],
    ['clear + Enter on Clear', { ...list, clearOpen: true, focus: 'control' }, press('Enter'), false, { kind: 'confirmClear' }, true],
    // Ctrl+C copies the selected entry unless the user selected some text to copy.
    ['Ctrl C', list, press('c', true), false, { kind: 'copy', index: 2 }, true],
    ['Ctrl C over selected text', { ...list, textSelected: true }, press('c', true), false, { kind: 'none' }, false],
    ['Ctrl C on an empty list', { ...list, itemCount: 0, selectedIndex: 0 }, press('c', true), false, { kind: 'none' }, false],
    ['Ctrl Shift C', list, press('C', true, false, true), false, { kind: 'none' }, false],
    // The menu key and Shift+F10 open the menu of the selected card.
    ['menu key', list, press('ContextMenu'), false, { kind: 'openMenu', index: 2 }, true],
    ['Shift F10', list, press('F10', false, false, true), false, { kind: 'openMenu', index: 2 }, true],
    ['plain F10', list, press('F10'), false, { kind: 'none' }, false],
    ['menu key, empty list', { ...list, itemCount: 0, selectedIndex: 0 }, press('ContextMenu'), false, { kind: 'none' }, false],
    // Star and delete of the selected entry, without leaving the search box.
    ['Ctrl D', { ...list, focus: 'search' }, press('d', true), false, { kind: 'toggleFavorite', index: 2 }, true],
    ['Ctrl D, empty list', { ...list, itemCount: 0, selectedIndex: 0 }, press('d', true), false, { kind: 'none' }, false],
    ['Shift Delete', { ...list, focus: 'search' }, press('Delete', false, false, true), false, { kind: 'delete', index: 2 }, true],
    ['Shift Delete over selected text', { ...list, focus: 'search', textSelected: true }, press('Delete', false, false, true), false, { kind: 'none' }, false],
    ['Ctrl Shift Delete', list, press('Delete', true, false, true), false, { kind: 'none' }, false],
    ['settings + Shift Delete', { ...list, view: 'settings' }, press('Delete', false, false, true), false, { kind: 'none' }, false],
    // The page's size, in every view.
    ['Ctrl Plus', { ...list, focus: 'search' }, press('+', true, false, true), false, { kind: 'zoom', step: 1 }, true],
    ['Ctrl =', { ...list, view: 'settings' }, press('=', true), false, { kind: 'zoom', step: 1 }, true],
    ['Ctrl Minus, menu open', { ...list, menuOpen: true }, press('-', true), true, { kind: 'zoom', step: -1 }, true],
    ['Ctrl 0, clear dialog', { ...list, clearOpen: true }, press('0', true), false, { kind: 'zoom', step: 0 }, true],
    ['plain Minus', { ...list, focus: 'search' }, press('-'), false, { kind: 'none' }, false],
    ['Ctrl Alt 0', list, { key: '0', ctrlKey: true, metaKey: false, altKey: true }, false, { kind: 'none' }, false],
  ] as const)('%s', (_name, context, key, closeMenu, action, preventDefault) => {
    expect(decideKey(context as KeyContext, key)).toEqual({ closeMenu, action, preventDefault });
  });
});

describe('clampSelection', () => {
  it.each([
    [3, 10, 3],
    [7, 5, 4],
    [4, 5, 4],
    [2, 0, 0],
    [0, 0, 0],
  ])('index %i in a list of %i', (index, count, expected) => {
    expect(clampSelection(index, count)).toBe(expected);
  });
});

describe('followSelection', () => {
  const ids = (...list: number[]) => list.map((id) => ({ id }));
  it.each([
    ['the entry moved down', ids(5, 4, 3), 1, ids(9, 5, 4, 3), 2],
    ['the entry is gone', ids(5, 4, 3), 1, ids(5, 3), 1],
    ['gone from the end', ids(5, 4, 3), 2, ids(5, 4), 1],
    ['empty before', ids(), 0, ids(1, 2), 0],
    ['empty after', ids(5), 0, ids(), 0],
  ])('%s', (_name, before, index, after, expected) => {
    expect(followSelection(before, index, after)).toBe(expected);
  });
});
