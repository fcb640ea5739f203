// Hotkeys as the user types them into the editors and as the page draws them.

/** The modifier names in a typed text: lower case, split at blanks, "+" and ",". */
export function parseModifiers(text: string): string[] {
  return text
    .toLowerCase()
    .split(/[\s+,]+/)
    .filter((name) => name !== '');
}

export function parseKey(text: string): string {
  return text.toLowerCase().trim();
}

/** "ctrl+shift + k": the modifiers joined by "+", then the key. */
export function hotkeyDisplay(modifiers: readonly string[], key: string): string {
  return `${modifiers.join('+')} + ${key}`;
}

const CAP_TEXTS: Record<string, string> = { ctrl: 'capCtrl', shift: 'capShift', delete: 'capDelete' };

/** A key cap in the words of the language's keyboards ("strg+shift" in German), in the case
 *  it came in; `name` gives the text of a key's row. */
export function localCap(cap: string, name: (textKey: string) => string): string {
  return cap
    .split('+')
    .map((token) => {
      const textKey = CAP_TEXTS[token.toLowerCase()];
      if (textKey === undefined) return token;
      const word = name(textKey);
      return token === token.toLowerCase() ? word.toLowerCase() : word;
    })
    .join('+');
}

/** The key caps of a display string: all modifiers on one cap, the key on the other. */
export function hotkeyCaps(display: string): string[] {
  return display.split(' + ');
}

/** What an editor's modifiers box shows for stored modifiers. */
export function modifiersText(modifiers: readonly string[]): string {
  return modifiers.join('+');
}
