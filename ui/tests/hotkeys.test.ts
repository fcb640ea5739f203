import { describe, expect, it } from 'vitest';

import { hotkeyCaps, hotkeyDisplay, localCap, modifiersText, parseKey, parseModifiers } from '../src/logic/hotkeys';
import { lookupText } from '../src/logic/texts';

describe('hotkey texts', () => {
  it.each([
    ['Ctrl + Shift', ['ctrl', 'shift']],
    ['ctrl,alt', ['ctrl', 'alt']],
    ['  ALT  ', ['alt']],
    ['ctrl++shift,,alt', ['ctrl', 'shift', 'alt']],
    ['ctrl ctrl', ['ctrl', 'ctrl']],
    ['   ', []],
    ['+ , +', []],
    ['', []],
  ])('modifiers typed as %j', (typed, expected) => {
    expect(parseModifiers(typed)).toEqual(expected);
  });

  it.each([
    [' V ', 'v'],
    ['', ''],
    ['F12', 'f12'],
  ])('key typed as %j', (typed, expected) => {
    expect(parseKey(typed)).toBe(expected);
  });

  it('draws display strings and caps', () => {
    expect(hotkeyDisplay(['ctrl', 'shift'], 'k')).toBe('ctrl+shift + k');
    expect(hotkeyDisplay(['alt'], 'v')).toBe('alt + v');
    expect(hotkeyCaps('ctrl+shift + k')).toEqual(['ctrl+shift', 'k']);
    expect(hotkeyCaps('alt + 1')).toEqual(['alt', '1']);
    expect(modifiersText(['ctrl', 'alt'])).toBe('ctrl+alt');
    expect(modifiersText(['win'])).toBe('win');
  });

  it.each([
    ['de', 'ctrl+shift', 'strg+umschalt'],
    ['de', 'Ctrl', 'Strg'],
    ['de', 'delete', 'entf'],
    ['fr', 'shift', 'maj'],
    ['en', 'ctrl+alt', 'ctrl+alt'],
    ['de', 'alt', 'alt'],
  ])('names the caps of %s keyboards: %s', (language, cap, expected) => {
    expect(localCap(cap, (key) => lookupText(language, key))).toBe(expected);
  });
});
