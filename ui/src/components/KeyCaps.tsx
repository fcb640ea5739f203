import { hotkeyCaps } from '../logic/hotkeys';

/** A hotkey display string drawn as key caps: the modifiers on one, the key on the other. */
export function KeyCaps({ display }: { display: string }) {
  return (
    <span class="inline-flex items-center gap-1">
      {hotkeyCaps(display).map((cap, index) => (
        <kbd key={index} class="kbd-badge">
          {cap}
        </kbd>
      ))}
    </span>
  );
}
