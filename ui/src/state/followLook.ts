// Keeps the root element's look attributes in step with the user's choice and with what the
// desktop asks for, as either changes.

import { effect, signal } from '@preact/signals';

import { lookAttributes } from '../logic/look';
import type { AppStore } from './appStore';

/** What the page needs of `window.matchMedia`. */
export type MatchMedia = (query: string) => Pick<MediaQueryList, 'matches' | 'addEventListener' | 'removeEventListener'>;

/** Follows the look until the returned function is called. */
export function followLook(store: AppStore, root: HTMLElement, matchMedia: MatchMedia): () => void {
  const desktop = (query: string) => {
    const list = matchMedia(query);
    const matches = signal(list.matches);
    const changed = () => (matches.value = list.matches);
    list.addEventListener('change', changed);
    return { matches, stop: () => list.removeEventListener('change', changed) };
  };
  const dark = desktop('(prefers-color-scheme: dark)');
  const more = desktop('(prefers-contrast: more)');
  const stopEffect = effect(() => {
    const { scheme, contrast } = lookAttributes(
      { colorScheme: store.colorScheme.value, highContrast: store.highContrast.value },
      { prefersDark: dark.matches.value, prefersMoreContrast: more.matches.value },
    );
    root.dataset.scheme = scheme;
    root.dataset.contrast = contrast;
  });
  return () => {
    stopEffect();
    dark.stop();
    more.stop();
  };
}
