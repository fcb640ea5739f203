import { useLayoutEffect, useRef } from 'preact/hooks';

import type { AppStore } from '../state/appStore';
import { LayersIcon } from './Icons';
import { ItemCard } from './ItemCard';

export function HistoryList({ store }: { store: AppStore }) {
  const list = useRef<HTMLDivElement>(null);
  const items = store.items.value;
  const selectedIndex = store.selectedIndex.value;
  const pinnedId = store.pinnedId.value;
  const pinDisplay = store.pinHotkeyDisplay.value;
  const language = store.language.value;
  const query = store.query.value;

  // A menu opened from the keyboard opens over the selected card.
  useLayoutEffect(() => {
    store.locateCard = (index) => {
      const card = list.current?.children[index];
      if (!card) return null;
      const box = card.getBoundingClientRect();
      return { x: Math.round(box.left + 24), y: Math.round(box.top + 24) };
    };
    return () => {
      store.locateCard = () => null;
    };
  }, [store]);

  // After the arrow keys the selected card comes into view, moving the list as little as
  // possible; a selection by the pointer never scrolls.
  useLayoutEffect(() => {
    if (!store.keyboardScroll) return;
    store.keyboardScroll = false;
    list.current?.children[selectedIndex]?.scrollIntoView({ block: 'nearest' });
  }, [store, items, selectedIndex]);

  if (items.length === 0) {
    return (
      <div class="min-h-0 flex-1 overflow-y-auto p-4">
        <div data-role="empty" class="flex h-64 flex-col items-center justify-center gap-3 text-slate-400">
          <span class="flex h-12 w-12 items-center justify-center rounded-full bg-slate-100">
            <LayersIcon size={24} />
          </span>
          <span class="selectable text-xs font-medium">
            {query !== '' ? store.text('emptySearch', { q: query }) : store.text('emptyText')}
          </span>
        </div>
      </div>
    );
  }

  return (
    <div class="min-h-0 flex-1 overflow-y-auto p-4" data-role="list-scroller">
      <div ref={list} data-role="list" class="flex flex-col gap-2.5">
        {items.map((item, index) => (
          <ItemCard
            key={item.id}
            store={store}
            item={item}
            index={index}
            selected={index === selectedIndex}
            pinned={pinnedId !== null && item.id === pinnedId}
            pinDisplay={pinDisplay}
            language={language}
          />
        ))}
      </div>
    </div>
  );
}
