import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useState } from 'preact/hooks';

import { entrySummary } from '../logic/cardName';
import type { AppStore } from '../state/appStore';
import { CornerDownIcon, StarIcon, TrashIcon } from './Icons';
import { KeyCaps } from './KeyCaps';

const MENU_MARGIN = 8;

/** Where a menu of `menuWidth` x `menuHeight` opens in a view of `width` x `height`: at the
 *  pointer, moved left and up as far as it must to stay a margin inside the view. */
function menuPosition(
  x: number,
  y: number,
  width: number,
  height: number,
  menuWidth: number,
  menuHeight: number,
): { left: number; top: number } {
  const inside = (at: number, size: number, room: number) =>
    Math.max(MENU_MARGIN, Math.min(at, room - size - MENU_MARGIN));
  return { left: inside(x, menuWidth, width), top: inside(y, menuHeight, height) };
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

/** One entry of the menu: its icon, its words and its keys. */
function MenuEntry(props: {
  role: string;
  tone: string;
  icon: ComponentChildren;
  label: string;
  keys: string;
  language: string;
  onChoose: () => void;
}) {
  return (
    <button
      type="button"
      role="menuitem"
      data-role={props.role}
      onClick={props.onChoose}
      class={`flex w-full items-center gap-2 px-3 py-2 text-xs transition-colors ${props.tone}`}
    >
      {props.icon}
      <span class="min-w-0 flex-1 text-left">{props.label}</span>
      <KeyCaps display={props.keys} language={props.language} />
    </button>
  );
}

export function ItemContextMenu({ store }: { store: AppStore }) {
  const menu = store.contextMenu.value;
  const [element, setElement] = useState<HTMLDivElement | null>(null);
  useKeyboardFocus(element, !!menu?.keyboard);
  // Its size depends on the language, the hotkeys and the text size: it is placed once drawn.
  useLayoutEffect(() => {
    if (!menu || !element) return;
    const { left, top } = menuPosition(
      menu.x,
      menu.y,
      window.innerWidth,
      window.innerHeight,
      element.offsetWidth,
      element.offsetHeight,
    );
    element.style.left = `${left}px`;
    element.style.top = `${top}px`;
  });
  if (!menu) return null;
  const { item } = menu;
  const isPinned = store.pinnedId.value !== null && item.id === store.pinnedId.value;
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
        class="fixed z-40 w-max max-w-[calc(100vw-1rem)] min-w-56 overflow-hidden rounded-xl border border-slate-200 bg-white py-1 shadow-lg"
        style={{ left: `${menu.x}px`, top: `${menu.y}px` }}
        onContextMenu={(event) => event.preventDefault()}
      >
        <MenuEntry
          role="menu-pin"
          tone="text-slate-700 hover:bg-slate-50"
          icon={<CornerDownIcon size={14} class="text-sky-500" />}
          label={store.text(isPinned ? 'unpin' : 'pinTo')}
          keys={store.pinHotkeyDisplay.value}
          language={store.language.value}
          onChoose={() => void store.togglePin(item)}
        />
        <MenuEntry
          role="menu-favorite"
          tone="text-slate-700 hover:bg-slate-50"
          icon={<StarIcon size={14} filled={item.isFavorite} class="text-amber-500" />}
          label={store.text(item.isFavorite ? 'favRemove' : 'favAdd')}
          keys="ctrl + d"
          language={store.language.value}
          onChoose={() => {
            store.closeContextMenu();
            void store.toggleFavorite(item);
          }}
        />
        <MenuEntry
          role="menu-delete"
          tone="text-rose-600 hover:bg-rose-50"
          icon={<TrashIcon size={14} />}
          label={store.text('delete')}
          keys="shift + delete"
          language={store.language.value}
          onChoose={() => {
            store.closeContextMenu();
            void store.deleteItem(item);
          }}
        />
      </div>
    </>
  );
}
