import { Component, type ComponentChildren } from 'preact';

import { actionFor, entrySummary, kindKey } from '../logic/cardName';
import { cardText } from '../logic/cardText';
import { formatRelativeTime } from '../logic/relativeTime';
import { fileListParts, lookupText } from '../logic/texts';
import type { AppStore } from '../state/appStore';
import type { ItemView } from '../types';
import { FolderIcon, ImageIcon, LinkIcon, StarIcon, TrashIcon } from './Icons';
import { LazyImage } from './LazyImage';

/** The element id of an entry's card, for the search box to point at the selected one. */
export function cardElementId(id: number): string {
  return `entry-${id}`;
}

export interface ItemCardProps {
  store: AppStore;
  item: ItemView;
  index: number;
  selected: boolean;
  pinned: boolean;
  pinDisplay: string;
  language: string;
}

function Tile({ tone, children }: { tone: string; children: ComponentChildren }) {
  return <span class={`flex h-8 w-8 shrink-0 items-center justify-center rounded-lg ${tone}`}>{children}</span>;
}

/** The file names give way when the line is too long; how many files there are stays whole. */
function FileSummary({ language, text }: { language: string; text: string | null }) {
  const { before, names, after } = fileListParts(language, text);
  return (
    <span data-role="files" class="flex min-w-0 text-xs font-semibold whitespace-nowrap text-slate-800">
      {before && <span class="shrink-0">{before}</span>}
      <span class="min-w-0 truncate">{names}</span>
      {after && <span class="shrink-0">{after}</span>}
    </span>
  );
}

function Body({ store, item, language }: { store: AppStore; item: ItemView; language: string }) {
  const t = (key: string) => lookupText(language, key);
  if (item.kind === 'image') {
    const picture = item.thumbUrl ?? item.imageUrl;
    return (
      <div class="flex items-center gap-3">
        <span class="h-14 w-20 shrink-0 overflow-hidden rounded-lg border border-slate-200 bg-slate-100">
          <LazyImage
            src={picture ? store.bridge.imageUrl(picture) : null}
            alt={entrySummary(language, item)}
            class="h-full w-full object-cover"
          />
        </span>
        {/* The picture's text says the same: said once. */}
        <div class="min-w-0 text-xs" aria-hidden="true">
          <div class="truncate font-semibold text-slate-800">{t('kind_image')}</div>
          {item.imgWidth ? (
            <div class="mt-1 font-mono text-[0.625rem] text-slate-400">
              {item.imgWidth} × {item.imgHeight}
            </div>
          ) : null}
        </div>
      </div>
    );
  }
  if (item.kind === 'file') {
    const images = item.fileKind === 'image';
    return (
      <div
        class={`flex items-center gap-3 rounded-lg border p-2.5 ${
          images ? 'border-amber-100/80 bg-amber-50/60' : 'border-slate-200 bg-slate-50'
        }`}
      >
        <Tile tone={images ? 'bg-amber-100 text-amber-600' : 'bg-cyan-100 text-cyan-600'}>
          {images ? <ImageIcon size={16} /> : <FolderIcon size={16} />}
        </Tile>
        <FileSummary language={language} text={item.textContent} />
      </div>
    );
  }
  if (item.kind === 'link') {
    return (
      <div class="flex items-center gap-3 rounded-lg border border-sky-100/80 bg-sky-50/60 p-2.5">
        <Tile tone="bg-sky-100 text-sky-600">
          <LinkIcon size={16} />
        </Tile>
        <span class="min-w-0 truncate font-mono text-[0.6875rem] text-sky-700">{cardText(item.textContent)}</span>
      </div>
    );
  }
  return (
    <>
      <p class="selectable line-clamp-3 text-xs/relaxed wrap-anywhere whitespace-pre-wrap text-slate-700">
        {cardText(item.textContent)}
      </p>
      {item.kind === 'html' && item.htmlContent ? (
        <p class="selectable mt-1 text-[0.625rem] text-slate-400">{t('htmlHint')}</p>
      ) : null}
    </>
  );
}

function ItemCardView({ store, item, index, selected, pinned, pinDisplay, language }: ItemCardProps) {
  const t = (key: string) => lookupText(language, key);
  const stop = (event: MouseEvent) => event.stopPropagation();
  // Named by its content, in its order (kind, pin, age, star, copies, content): what is seen
  // is what is said; the pointer's buttons are left out of it.
  const id = cardElementId(item.id);
  return (
    <div
      role="option"
      id={id}
      aria-selected={selected}
      aria-keyshortcuts="Control+D Shift+Delete Shift+F10"
      data-id={item.id}
      data-kind={item.kind}
      class={`glass-card lazy-card group cursor-pointer rounded-xl p-3.5 ${selected ? 'selected' : ''}`}
      onMouseMove={(event) => store.hoverCard(index, event.buttons)}
      onClick={() => void store.copy(item)}
      onDblClick={() => void store.paste(item)}
      onContextMenu={(event) => {
        event.preventDefault();
        store.openContextMenu(event.clientX, event.clientY, item);
      }}
    >
      <div class="mb-2 flex items-center justify-between text-[0.6875rem]">
        <div class="flex min-w-0 items-center gap-2">
          <span
            data-role="badge"
            class="shrink-0 rounded-md border border-slate-200/60 bg-slate-100/90 px-2 py-0.5 font-medium text-slate-500"
          >
            {t(kindKey(item))}
          </span>
          {pinned && (
            <span
              data-role="pin-badge"
              title={t('pinned')}
              class="shrink-0 rounded bg-slate-900 px-1.5 py-0.5 font-mono text-[0.5625rem] font-semibold text-white"
            >
              {pinDisplay}
            </span>
          )}
          <span data-role="age" class="truncate text-[0.625rem] text-slate-400">
            {formatRelativeTime(language, item.updatedAt, Date.now())}
          </span>
          {item.isFavorite && <span class="sr-only">{t('star')}</span>}
          {item.copyCount > 1 && (
            <span data-role="copy-count" class="font-mono text-[0.625rem] text-slate-300">
              ×{item.copyCount}
            </span>
          )}
        </div>
        {/* For the pointer only: an option's content is one name to a screen reader, and the
            keyboard stays in the search box. Ctrl+D, Shift+Delete and the menu do the same. */}
        <div class="flex shrink-0 items-center gap-0.5" aria-hidden="true">
          <span
            data-role="star"
            title={t('fav')}
            aria-label={actionFor(language, t('star'), item)}
            aria-pressed={item.isFavorite}
            onClick={(event) => {
              stop(event);
              void store.toggleFavorite(item);
            }}
            onDblClick={stop}
            class={`inline-flex cursor-pointer rounded p-1 transition-colors hover:bg-amber-50 ${
              item.isFavorite ? 'text-amber-500' : 'text-slate-300 hover:text-amber-500'
            }`}
          >
            <StarIcon size={14} filled={item.isFavorite} class={item.isFavorite ? 'fill-amber-400' : ''} />
          </span>
          <span
            data-role="trash"
            title={t('delete')}
            aria-label={actionFor(language, t('delete'), item)}
            onClick={(event) => {
              stop(event);
              void store.deleteItem(item);
            }}
            onDblClick={stop}
            class="inline-flex cursor-pointer rounded p-1 text-slate-300 opacity-0 transition-all duration-150 group-hover:opacity-100 group-[.selected]:opacity-100 hover:bg-rose-50 hover:text-rose-600"
          >
            <TrashIcon size={14} />
          </span>
        </div>
      </div>
      <div>
        <Body store={store} item={item} language={language} />
      </div>
    </div>
  );
}

/** Redrawn only when its own entry, place, selection, pin or language changes, so moving the
 *  selection over 500 cards redraws two of them. */
export class ItemCard extends Component<ItemCardProps> {
  shouldComponentUpdate(next: ItemCardProps): boolean {
    const keys = Object.keys(next) as Array<keyof ItemCardProps>;
    return keys.some((key) => next[key] !== this.props[key]);
  }

  render(props: ItemCardProps) {
    return <ItemCardView {...props} />;
  }
}
