import { hotkeyCaps, localCap } from '../logic/hotkeys';
import { lookupText } from '../logic/texts';

/** A hotkey display string drawn as key caps: the modifiers on one, the key on the other, in
 *  the words of the language's keyboards. */
export function KeyCaps({ display, language }: { display: string; language: string }) {
  return (
    <span class="inline-flex items-center gap-1">
      {hotkeyCaps(display).map((cap, index) => (
        <kbd key={index} class="kbd-badge">
          {localCap(cap, (key) => lookupText(language, key))}
        </kbd>
      ))}
    </span>
  );
}
