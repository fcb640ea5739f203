import { useLayoutEffect, useRef } from 'preact/hooks';

import type { AppStore } from '../state/appStore';
import { HISTORY_LIST_ID } from './HistoryList';
import { SearchIcon } from './Icons';
import { cardElementId } from './ItemCard';

/** A press on the header moves the window, unless it lands on one of its controls. */
function startsDrag(event: MouseEvent): boolean {
  if (event.button !== 0) return false;
  const target = event.target as Element | null;
  return !target?.closest('input, button, select, textarea');
}

export function HeaderBar({ store }: { store: AppStore }) {
  const search = useRef<HTMLInputElement>(null);
  const view = store.view.value;
  // The entry Enter would paste, as a screen reader hears it from the search box.
  const selected = store.items.value[store.selectedIndex.value];

  // Set before the shell's start-up, which offers the box the focus.
  useLayoutEffect(() => {
    store.focusSearch = () => search.current?.focus();
    if (view === 'list' && store.searchFocusOnList) {
      store.searchFocusOnList = false;
      search.current?.focus();
    }
    return () => {
      store.focusSearch = () => {};
    };
  }, [store, view]);

  return (
    <header
      class="glass-panel relative z-20 flex shrink-0 items-center justify-between border-b border-slate-200/90 px-4 py-2.5 shadow-sm"
      onMouseDown={(event) => {
        if (startsDrag(event)) store.bridge.startDrag();
      }}
    >
      <div class="flex w-56 shrink-0 items-center gap-3">
        <img src="/icon.svg" alt="Nimbrel" width={32} height={32} draggable={false} class="h-8 w-8" />
        <h1 class="text-xs font-bold tracking-[0.1em] text-slate-900 uppercase">Nimbrel</h1>
      </div>
      {view === 'list' && (
        <div class="relative mx-4 max-w-xl min-w-0 flex-1">
          <SearchIcon size={16} class="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-slate-400" />
          <input
            ref={search}
            type="text"
            data-role="search"
            role="combobox"
            aria-label={store.text('searchPlaceholder')}
            aria-controls={selected ? HISTORY_LIST_ID : undefined}
            aria-expanded={selected ? 'true' : 'false'}
            aria-autocomplete="list"
            aria-activedescendant={selected ? cardElementId(selected.id) : undefined}
            value={store.query.value}
            onInput={(event) => store.setQuery(event.currentTarget.value)}
            placeholder={store.text('searchPlaceholder')}
            spellcheck={false}
            autocomplete="off"
            class="h-8 w-full rounded-lg border border-slate-200 bg-slate-100/90 pr-16 pl-9 text-xs font-medium text-slate-800 transition-colors outline-none focus-visible:outline-2 focus-visible:outline-offset-1 focus-visible:outline-sky-600 placeholder:text-slate-400 hover:bg-slate-200/60 focus:border-slate-300 focus:bg-white"
          />
          <span class="pointer-events-none absolute top-1/2 right-2 flex -translate-y-1/2 items-center gap-1">
            <kbd class="kbd-badge">{store.text('capCtrl')}</kbd>
            <kbd class="kbd-badge">F</kbd>
          </span>
        </div>
      )}
      {/* Below the default width the search box takes the room this block keeps free. */}
      <div class="flex w-56 shrink-0 justify-end max-[760px]:w-auto">
        <button
          type="button"
          data-role="hide"
          title={store.text('hideWindow')}
          aria-label={store.text('hideWindow')}
          onClick={() => store.bridge.hideWindow()}
          class="flex h-7 w-7 items-center justify-center rounded-md text-sm text-slate-400 transition-colors hover:bg-slate-100 hover:text-slate-600"
        >
          ✕
        </button>
      </div>
    </header>
  );
}
