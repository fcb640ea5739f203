import { describe, expect, it } from 'vitest';

import { colorSchemeOf, lookAttributes, steppedZoom } from '../src/logic/look';
import { AppStore } from '../src/state/appStore';
import { followLook } from '../src/state/followLook';
import { FakeBridge } from './fakeBridge';

describe('the look', () => {
  it.each([
    // scheme, high contrast, desktop dark, desktop more, expected
    ['system', false, false, false, 'light', 'normal'],
    ['system', false, true, false, 'dark', 'normal'],
    ['system', false, false, true, 'light', 'more'],
    ['light', false, true, false, 'light', 'normal'],
    ['dark', false, false, false, 'dark', 'normal'],
    ['dark', true, false, false, 'dark', 'more'],
    ['light', true, true, true, 'light', 'more'],
  ] as const)('%s, contrast %s, desktop dark %s more %s', (scheme, high, dark, more, wantScheme, wantContrast) => {
    expect(
      lookAttributes({ colorScheme: scheme, highContrast: high }, { prefersDark: dark, prefersMoreContrast: more }),
    ).toEqual({ scheme: wantScheme, contrast: wantContrast });
  });

  it('reads an unknown stored scheme as following the desktop', () => {
    expect(colorSchemeOf('dark')).toBe('dark');
    expect(colorSchemeOf('sepia')).toBe('system');
    expect(colorSchemeOf(undefined)).toBe('system');
  });

  it('steps the size through the steps, from anywhere, and stops at the ends', () => {
    expect(steppedZoom(100, 1)).toBe(110);
    expect(steppedZoom(100, -1)).toBe(90);
    expect(steppedZoom(113, 1)).toBe(125);
    expect(steppedZoom(113, -1)).toBe(110);
    expect(steppedZoom(300, 1)).toBe(300);
    expect(steppedZoom(50, -1)).toBe(50);
  });
});

describe('following the look', () => {
  it('sets the root attributes from the choice and the desktop, and follows both', () => {
    const lists = new Map<string, { matches: boolean; listeners: Set<() => void> }>();
    const matchMedia = (query: string) => {
      const list = lists.get(query) ?? { matches: false, listeners: new Set<() => void>() };
      lists.set(query, list);
      return {
        get matches() {
          return list.matches;
        },
        addEventListener: (_: string, listener: () => void) => list.listeners.add(listener),
        removeEventListener: (_: string, listener: () => void) => list.listeners.delete(listener),
      } as unknown as MediaQueryList;
    };
    const desktopSays = (query: string, matches: boolean) => {
      const list = lists.get(query)!;
      list.matches = matches;
      list.listeners.forEach((listener) => listener());
    };
    const store = new AppStore(new FakeBridge());
    const root = { dataset: {} as DOMStringMap } as HTMLElement;
    const stop = followLook(store, root, matchMedia);
    expect({ ...root.dataset }).toEqual({ scheme: 'light', contrast: 'normal' });
    desktopSays('(prefers-color-scheme: dark)', true);
    expect(root.dataset.scheme).toBe('dark');
    store.colorScheme.value = 'light';
    expect(root.dataset.scheme).toBe('light');
    desktopSays('(prefers-contrast: more)', true);
    expect(root.dataset.contrast).toBe('more');
    stop();
    expect([...lists.values()].every((list) => list.listeners.size === 0)).toBe(true);
  });
});
