import type { ItemView } from '../src/types';

/** An entry as the back end lists it: a text, unless `extra` says otherwise. */
export function itemView(extra: Partial<ItemView> = {}): ItemView {
  return {
    id: 1,
    kind: 'text',
    fileKind: null,
    textContent: null,
    htmlContent: null,
    imageUrl: null,
    thumbUrl: null,
    imgWidth: null,
    imgHeight: null,
    isFavorite: false,
    copyCount: 1,
    createdAt: 0,
    updatedAt: 0,
    preview: '',
    ...extra,
  };
}
