import { useLayoutEffect, useRef, useState } from 'preact/hooks';

import { cardOffsets, scrollToShow, visibleRange } from '../logic/virtualList';
import type { AppStore } from '../state/appStore';
import { LayersIcon } from './Icons';
import { cardElementId, ItemCard } from './ItemCard';

// From this many entries on, only the cards in view (and a margin) exist: a full history of
// 500 stays as quick to redraw, filter and scroll as a short one.
const VIRTUAL_FROM = 100;
const GAP = 10; // gap-2.5
const ESTIMATED_HEIGHT = 96; // as the cards' intrinsic size
const MARGIN = 800;
const LIST_PADDING = 16; // p-4

/** The list's element id, for the search box that steers it. */
export const HISTORY_LIST_ID = 'history-list';

export function HistoryList({ store }: { store: AppStore }) {
  const scroller = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const heights = useRef(new Map<number, number>());
  const [view, setView] = useState({ top: 0, height: 600 });
  const [, setMeasured] = useState(0);
  const items = store.items.value;
  const selectedIndex = store.selectedIndex.value;
  const pinnedId = store.pinnedId.value;
  const pinDisplay = store.pinHotkeyDisplay.value;
  const language = store.language.value;
  const query = store.query.value;

  const virtual = items.length >= VIRTUAL_FROM;
  const offsets = virtual
    ? cardOffsets(
        items.map((item) => heights.current.get(item.id) ?? ESTIMATED_HEIGHT),
        GAP,
      )
    : [];
  const { start, end } = virtual
    ? visibleRange(offsets, view.top - LIST_PADDING, view.height, MARGIN)
    : { start: 0, end: items.length };

  // The view's size and scroll position decide which cards exist.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element || !virtual) return;
    let frame = 0;
    const read = () => {
      frame = 0;
      setView((old) =>
        old.top === element.scrollTop && old.height === element.clientHeight
          ? old
          : { top: element.scrollTop, height: element.clientHeight },
      );
    };
    const later = () => {
      if (frame === 0) frame = requestAnimationFrame(read);
    };
    read();
    element.addEventListener('scroll', later, { passive: true });
    const resized = new ResizeObserver(later);
    resized.observe(element);
    return () => {
      element.removeEventListener('scroll', later);
      resized.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [virtual, items.length === 0]);

  // Drawn cards tell their real height; estimates that were wrong are redrawn once.
  useLayoutEffect(() => {
    if (!virtual || !list.current) return;
    let changed = false;
    const cards = list.current.children;
    for (let i = 0; i < cards.length; i++) {
      const id = items[start + i]?.id;
      const height = (cards[i] as HTMLElement).offsetHeight;
      if (id !== undefined && heights.current.get(id) !== height) {
        heights.current.set(id, height);
        changed = true;
      }
    }
    if (changed) setMeasured((count) => count + 1);
  });

  // A menu opened from the keyboard opens over the selected card.
  useLayoutEffect(() => {
    store.locateCard = (index) => {
      const card = list.current?.children[index - start];
      if (!card) return null;
      const box = card.getBoundingClientRect();
      return { x: Math.round(box.left + 24), y: Math.round(box.top + 24) };
    };
    return () => {
      store.locateCard = () => null;
    };
  }, [store, start]);

  // After the arrow keys the selected card comes into view, moving the list as little as
  // possible; a selection by the pointer never scrolls.
  useLayoutEffect(() => {
    if (!store.keyboardScroll) return;
    store.keyboardScroll = false;
    const element = scroller.current;
    if (virtual && element && selectedIndex < items.length) {
      const top = element.scrollTop - LIST_PADDING;
      const wanted = scrollToShow(offsets, selectedIndex, GAP, top, element.clientHeight - LIST_PADDING);
      if (wanted !== top) element.scrollTop = wanted + LIST_PADDING;
      return;
    }
    list.current?.children[selectedIndex]?.scrollIntoView({ block: 'nearest' });
  }, [store, items, selectedIndex]);

  // Until the first answer, the area stays blank rather than calling the history empty.
  if (!store.listed.value) return <div class="min-h-0 flex-1 p-4" />;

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
    <div ref={scroller} class="min-h-0 flex-1 overflow-y-auto p-4" data-role="list-scroller">
      {virtual ? <div style={{ height: `${offsets[start]}px` }} /> : null}
      <div
        ref={list}
        id={HISTORY_LIST_ID}
        role="listbox"
        aria-label={store.text('historyList')}
        aria-activedescendant={selectedIndex < items.length ? cardElementId(items[selectedIndex].id) : undefined}
        // Reachable by Tab as well as steered from the search box: the arrows, Enter and the
        // entry keys work the same with the focus here.
        tabIndex={0}
        data-role="list"
        class="flex flex-col gap-2.5 rounded-xl outline-none focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-sky-600"
      >
        {items.slice(start, end).map((item, i) => (
          <ItemCard
            key={item.id}
            store={store}
            item={item}
            index={start + i}
            selected={start + i === selectedIndex}
            pinned={pinnedId !== null && item.id === pinnedId}
            pinDisplay={pinDisplay}
            language={language}
          />
        ))}
      </div>
      {virtual ? <div style={{ height: `${offsets[items.length] - offsets[end]}px` }} /> : null}
    </div>
  );
}
