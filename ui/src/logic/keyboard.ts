// What a key press means, decided in one place and in a fixed order: an open context menu
// first, then an open clear confirmation, then the settings view, then the list.

import type { View } from '../types';

export interface KeyContext {
  menuOpen: boolean;
  clearOpen: boolean;
  view: View;
  itemCount: number;
  selectedIndex: number;
}

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
}

export type KeyAction =
  | { kind: 'none' }
  | { kind: 'cancelClear' }
  | { kind: 'confirmClear' }
  | { kind: 'showList' }
  | { kind: 'hide' }
  | { kind: 'select'; index: number }
  | { kind: 'paste'; index: number }
  | { kind: 'focusSearch' };

export interface KeyDecision {
  closeMenu: boolean;
  action: KeyAction;
  /** Whether the key's own effect (scrolling, the browser's find, a button press) is cancelled. */
  preventDefault: boolean;
}

const NOTHING: KeyAction = { kind: 'none' };

export function decideKey(context: KeyContext, press: KeyPress): KeyDecision {
  const closeMenu = context.menuOpen;
  const decided = (action: KeyAction, preventDefault = false): KeyDecision => ({
    closeMenu,
    action,
    preventDefault,
  });
  const { key } = press;

  if (context.menuOpen && key === 'Escape') return decided(NOTHING);

  if (context.clearOpen) {
    if (key === 'Escape') return decided({ kind: 'cancelClear' }, true);
    if (key === 'Enter') return decided({ kind: 'confirmClear' }, true);
    return decided(NOTHING);
  }

  if (context.view === 'settings') {
    return key === 'Escape' ? decided({ kind: 'showList' }) : decided(NOTHING);
  }

  const last = context.itemCount - 1;
  switch (key) {
    case 'Escape':
      return decided({ kind: 'hide' });
    case 'ArrowDown':
      return decided({ kind: 'select', index: Math.max(0, Math.min(context.selectedIndex + 1, last)) }, true);
    case 'ArrowUp':
      return decided({ kind: 'select', index: Math.max(context.selectedIndex - 1, 0) }, true);
    case 'Enter':
      return context.selectedIndex >= 0 && context.selectedIndex <= last
        ? decided({ kind: 'paste', index: context.selectedIndex })
        : decided(NOTHING);
    default:
      if ((press.ctrlKey || press.metaKey) && key.toLowerCase() === 'f') {
        return decided({ kind: 'focusSearch' }, true);
      }
      return decided(NOTHING);
  }
}

/** The selection after the list was replaced: kept, but not past the last entry. */
export function clampSelection(selectedIndex: number, itemCount: number): number {
  return Math.max(0, Math.min(selectedIndex, itemCount - 1));
}
