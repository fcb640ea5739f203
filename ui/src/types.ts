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

/** Every category, in the order of the counts answer, and where the sidebar offers it: in its
 *  main group, in the Favorites group, or not at all ("code" only counts entries of old
 *  versions). */
export const CATEGORY_TABLE = [
  { key: 'all', group: 'main' },
  { key: 'text', group: 'main' },
  { key: 'code', group: null },
  { key: 'image', group: 'main' },
  { key: 'link', group: 'main' },
  { key: 'file', group: 'main' },
  { key: 'fav', group: 'favorites' },
] as const;

export type CountKey = (typeof CATEGORY_TABLE)[number]['key'];
export const COUNT_KEYS: readonly CountKey[] = CATEGORY_TABLE.map(({ key }) => key);
export type Counts = Record<CountKey, number>;

type Offered = Extract<(typeof CATEGORY_TABLE)[number], { group: 'main' | 'favorites' }>;
/** The categories a user can choose, in the sidebar's order (Favorites last, in its group). */
export type Category = Offered['key'];
export const CATEGORIES: readonly Category[] = CATEGORY_TABLE.flatMap((row) => (row.group ? [row.key] : []));
export const MAIN_CATEGORIES: readonly Category[] = CATEGORY_TABLE.flatMap((row) =>
  row.group === 'main' ? [row.key] : [],
);

export interface Settings {
  shortcutModifiers: string[];
  shortcutKey: string;
  pinModifiers: string[];
  pinKey: string;
  updateUrl: string;
  language: string;
  pinnedId?: number | null;
  colorScheme?: string;
  highContrast?: boolean;
  zoom?: number;
}

export type View = 'list' | 'settings';

export function zeroCounts(): Counts {
  return Object.fromEntries(COUNT_KEYS.map((key) => [key, 0])) as Counts;
}
