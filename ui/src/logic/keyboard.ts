// What a key press means, decided in one place and in a fixed order: an open context menu
// first, then an open clear confirmation, then the settings view, then the list.

import type { View } from '../types';

/** Where the keyboard focus is: nowhere (the page itself), the search box, the list, another
 *  text box or select, the clear dialog's Cancel button, or any other control (a button). */
export type Focus = 'none' | 'search' | 'list' | 'text' | 'cancel' | 'control';

export interface KeyContext {
  menuOpen: boolean;
  clearOpen: boolean;
  view: View;
  itemCount: number;
  selectedIndex: number;
  focus: Focus;
  /** Whether the user has selected text (on the page or in a text box): Ctrl+C is then theirs. */
  textSelected: boolean;
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey?: boolean;
  altKey?: boolean;
}

export type KeyAction =
  | { kind: 'none' }
  | { kind: 'cancelClear' }
  | { kind: 'confirmClear' }
  | { kind: 'showList' }
  | { kind: 'hide' }
  | { kind: 'select'; index: number }
  | { kind: 'paste'; index: number }
  | { kind: 'copy'; index: number }
  | { kind: 'openMenu'; index: number }
  | { kind: 'toggleFavorite'; index: number }
  | { kind: 'delete'; index: number }
  | { kind: 'focusSearch' }
  /** Larger (1), smaller (-1) or the normal size (0). */
  | { kind: 'zoom'; step: 1 | -1 | 0 };

export interface KeyDecision {
  closeMenu: boolean;
  action: KeyAction;
  /** Whether the key's own effect (scrolling, the browser's find, a button press) is cancelled. */
  preventDefault: boolean;
}

const NOTHING: KeyAction = { kind: 'none' };

const ZOOM_KEYS: Readonly<Record<string, 1 | -1 | 0>> = { '+': 1, '=': 1, '-': -1, '0': 0 };

export function decideKey(context: KeyContext, press: KeyPress): KeyDecision {
  const closeMenu = context.menuOpen;
  const decided = (action: KeyAction, preventDefault = false): KeyDecision => ({
    closeMenu,
    action,
    preventDefault,
  });
  const { key } = press;
  const command = press.ctrlKey || press.metaKey;

  if (context.menuOpen && key === 'Escape') return decided(NOTHING);

  // Ctrl+Plus (also Ctrl+= where Plus needs Shift), Ctrl+Minus and Ctrl+0, everywhere.
  if (command && !press.altKey) {
    const step = ZOOM_KEYS[key];
    if (step !== undefined) return decided({ kind: 'zoom', step }, true);
  }

  if (context.clearOpen) {
    if (key === 'Escape') return decided({ kind: 'cancelClear' }, true);
    // Enter presses the focused button: Cancel when it has the focus, otherwise Clear.
    if (key === 'Enter') {
      return decided({ kind: context.focus === 'cancel' ? 'cancelClear' : 'confirmClear' }, true);
    }
    return decided(NOTHING);
  }

  if (context.view === 'settings') {
    return key === 'Escape' ? decided({ kind: 'showList' }) : decided(NOTHING);
  }

  const last = context.itemCount - 1;
  const selected = context.selectedIndex >= 0 && context.selectedIndex <= last;
  switch (key) {
    // Keys that hide the window are the page's own: a key the page leaves unhandled is handed
    // back to the window, and one handed back after the window has gone makes the web view
    // drop the first key of the next showing.
    case 'Escape':
      return decided({ kind: 'hide' }, true);
    case 'ArrowDown':
      return decided({ kind: 'select', index: Math.max(0, Math.min(context.selectedIndex + 1, last)) }, true);
    case 'ArrowUp':
      return decided({ kind: 'select', index: Math.max(context.selectedIndex - 1, 0) }, true);
    case 'Enter':
      // On a focused control Enter is that control's own key.
      if (context.focus === 'text' || context.focus === 'cancel' || context.focus === 'control') {
        return decided(NOTHING);
      }
      return selected ? decided({ kind: 'paste', index: context.selectedIndex }, true) : decided(NOTHING);
    case 'ContextMenu':
      return selected ? decided({ kind: 'openMenu', index: context.selectedIndex }, true) : decided(NOTHING);
    case 'F10':
      return press.shiftKey && selected
        ? decided({ kind: 'openMenu', index: context.selectedIndex }, true)
        : decided(NOTHING);
    // Shift+Delete deletes the selected entry; in a text box with a selection it is the box's
    // own (a cut, on some systems).
    case 'Delete':
      return press.shiftKey && !command && selected && !context.textSelected
        ? decided({ kind: 'delete', index: context.selectedIndex }, true)
        : decided(NOTHING);
    default:
      if (command && key.toLowerCase() === 'f') {
        return decided({ kind: 'focusSearch' }, true);
      }
      if (command && !press.shiftKey && key.toLowerCase() === 'c' && !context.textSelected && selected) {
        return decided({ kind: 'copy', index: context.selectedIndex }, true);
      }
      if (command && !press.shiftKey && key.toLowerCase() === 'd' && selected) {
        return decided({ kind: 'toggleFavorite', index: context.selectedIndex }, true);
      }
      return decided(NOTHING);
  }
}

/** The selection after the list was replaced: kept, but not past the last entry. */
export function clampSelection(selectedIndex: number, itemCount: number): number {
  return Math.max(0, Math.min(selectedIndex, itemCount - 1));
}

/** The selection after the list was replaced: the same entry wherever it moved, else the same
 *  place, clamped. */
export function followSelection(
  before: ReadonlyArray<{ id: number }>,
  selectedIndex: number,
  after: ReadonlyArray<{ id: number }>,
): number {
  const selectedId = before[selectedIndex]?.id;
  const found = selectedId === undefined ? -1 : after.findIndex((item) => item.id === selectedId);
  return found >= 0 ? found : clampSelection(selectedIndex, after.length);
}
