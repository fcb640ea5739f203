import { useEffect, useState } from 'preact/hooks';

import { entrySummary } from '../logic/cardName';
import type { AppStore } from '../state/appStore';
import { CornerDownIcon, StarIcon, TrashIcon } from './Icons';
import { KeyCaps } from './KeyCaps';

const MENU_ROOM_X = 240;
const MENU_ROOM_Y = 150;

/** Where the menu opens: at the pointer, but never closer to the right and bottom edges than
 *  its own size and a margin. */
export function menuPosition(x: number, y: number, width: number, height: number): { left: number; top: number } {
  return { left: Math.min(x, width - MENU_ROOM_X), top: Math.min(y, height - MENU_ROOM_Y) };
}

/** A menu opened from the keyboard holds the focus: the arrows move between its entries,
 *  Enter or Space chooses one, Tab goes round; the focus goes back when it closes. */
function useKeyboardFocus(menu: HTMLDivElement | null, keyboard: boolean) {
  useEffect(() => {
    if (!keyboard || !menu) return;
    const before = document.activeElement as HTMLElement | null;
    menu.querySelector<HTMLElement>('[role=menuitem]')?.focus();
    return () => before?.focus?.();
  }, [menu, keyboard]);
}

function moveFocus(event: KeyboardEvent) {
  const entries = [...(event.currentTarget as HTMLElement).querySelectorAll<HTMLElement>('[role=menuitem]')];
  const at = entries.indexOf(document.activeElement as HTMLElement);
  if (at < 0) return; // the pointer opened it: keys act as everywhere else
  const step = { ArrowDown: 1, ArrowUp: -1, Tab: event.shiftKey ? -1 : 1 }[event.key];
  if (step !== undefined) {
    entries[(at + step + entries.length) % entries.length].focus();
  } else if (event.key !== 'Enter' && event.key !== ' ') {
    return;
  }
  // Enter and Space press the focused entry as buttons do; nothing else hears these keys.
  if (step !== undefined) event.preventDefault();
  event.stopPropagation();
}

export function ItemContextMenu({ store }: { store: AppStore }) {
  const menu = store.contextMenu.value;
  const [element, setElement] = useState<HTMLDivElement | null>(null);
  useKeyboardFocus(element, !!menu?.keyboard);
  if (!menu) return null;
  const { item } = menu;
  const isPinned = store.pinnedId.value !== null && item.id === store.pinnedId.value;
  const { left, top } = menuPosition(menu.x, menu.y, window.innerWidth, window.innerHeight);
  const close = (event: MouseEvent) => {
    event.preventDefault();
    store.closeContextMenu();
  };
  return (
    <>
      <div data-role="menu-layer" class="fixed inset-0 z-30" onClick={close} onContextMenu={close} />
      <div
        role="menu"
        aria-label={entrySummary(store.language.value, item)}
        ref={setElement}
        data-role="context-menu"
        onKeyDown={moveFocus}
        class="fixed z-40 w-56 overflow-hidden rounded-xl border border-slate-200 bg-white py-1 shadow-lg"
        style={{ left: `${left}px`, top: `${top}px` }}
        onContextMenu={(event) => event.preventDefault()}
      >
        <button
          type="button"
          role="menuitem"
          data-role="menu-pin"
          onClick={() => void store.togglePin(item)}
          class="flex w-full items-center gap-2 px-3 py-2 text-xs text-slate-700 transition-colors hover:bg-slate-50"
        >
          <CornerDownIcon size={14} class="text-sky-500" />
          <span class="flex-1 truncate text-left">{store.text(isPinned ? 'unpin' : 'pinTo')}</span>
          <KeyCaps display={store.pinHotkeyDisplay.value} language={store.language.value} />
        </button>
        <button
          type="button"
          role="menuitem"
          data-role="menu-favorite"
          onClick={() => {
            store.closeContextMenu();
            void store.toggleFavorite(item);
          }}
          class="flex w-full items-center gap-2 px-3 py-2 text-xs text-slate-700 transition-colors hover:bg-slate-50"
        >
          <StarIcon size={14} filled={item.isFavorite} class="text-amber-500" />
          <span class="flex-1 truncate text-left">{store.text(item.isFavorite ? 'favRemove' : 'favAdd')}</span>
          <KeyCaps display="ctrl + d" language={store.language.value} />
        </button>
        <button
          type="button"
          role="menuitem"
          data-role="menu-delete"
          onClick={() => {
            store.closeContextMenu();
            void store.deleteItem(item);
          }}
          class="flex w-full items-center gap-2 px-3 py-2 text-xs text-rose-600 transition-colors hover:bg-rose-50"
        >
          <TrashIcon size={14} />
          <span class="flex-1 truncate text-left">{store.text('delete')}</span>
          <KeyCaps display="shift + delete" language={store.language.value} />
        </button>
      </div>
    </>
  );
}
