// Shapes of what the back end sends.

/** One history entry as the list command answers it. */
export interface ItemView {
  id: number;
  kind: string;
  fileKind: string | null;
  textContent: string | null;
  htmlContent: string | null;
  imageUrl: string | null;
  thumbUrl: string | null;
  imgWidth: number | null;
  imgHeight: number | null;
  isFavorite: boolean;
  copyCount: number;
  createdAt: number;
  updatedAt: number;
  preview: string;
}

export const COUNT_KEYS = ['all', 'text', 'code', 'image', 'link', 'file', 'fav'] as const;
export type CountKey = (typeof COUNT_KEYS)[number];
export type Counts = Record<CountKey, number>;

/** The categories the sidebar offers, in its order (Favorites last, in its own group). */
export const CATEGORIES = ['all', 'text', 'image', 'link', 'file', 'fav'] as const;
export type Category = (typeof CATEGORIES)[number];

export interface Settings {
  shortcutModifiers: string[];
  shortcutKey: string;
  pinModifiers: string[];
  pinKey: string;
  updateUrl: string;
  language: string;
  pinnedId?: number | null;
}

export type View = 'list' | 'settings';

export function zeroCounts(): Counts {
  return { all: 0, text: 0, code: 0, image: 0, link: 0, file: 0, fav: 0 };
}
