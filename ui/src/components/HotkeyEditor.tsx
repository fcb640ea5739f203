import { useEffect, useState } from 'preact/hooks';

import { hotkeyDisplay, parseKey, parseModifiers } from '../logic/hotkeys';
import type { AppStore } from '../state/appStore';

export interface EditorValues {
  modifiers: string;
  key: string;
}

interface Props {
  store: AppStore;
  /** "set_shortcut" or "set_pin_shortcut". */
  command: 'set_shortcut' | 'set_pin_shortcut';
  values: EditorValues;
  /** Called with the new display string after the back end accepted the hotkey. */
  onSaved: (display: string) => void;
  extraHint?: string;
  /** False once the view was left: late answers change nothing. */
  alive: () => boolean;
  name: string;
  /** The section's title, which names the boxes for a screen reader. */
  title: string;
}

const BOX =
  'h-9 rounded-lg border border-slate-200 bg-white px-2.5 text-xs text-slate-800 outline-none focus-visible:outline-2 focus-visible:outline-offset-1 focus-visible:outline-sky-600 transition-colors placeholder:text-slate-400 focus:border-slate-300';

export function HotkeyEditor({ store, command, values, onSaved, extraHint, alive, name, title }: Props) {
  const boxName = (placeholder: string) => store.text('pairLabel', { action: title, entry: store.text(placeholder) });
  const [modifiers, setModifiers] = useState(values.modifiers);
  const [key, setKey] = useState(values.key);
  // What the last save said, kept as words to render, so that it follows a language switch.
  const [message, setMessage] = useState<{ ok: true } | { ok: false; said: () => string } | null>(null);

  // The stored values replace whatever was typed when they arrive.
  useEffect(() => {
    setModifiers(values.modifiers);
    setKey(values.key);
  }, [values]);

  const save = async () => {
    setMessage(null);
    const list = parseModifiers(modifiers);
    const keyName = parseKey(key);
    if (list.length === 0) {
      setMessage({ ok: false, said: () => store.text('needModifier') });
      return;
    }
    try {
      await store.bridge.invoke(command, { modifiers: list, key: keyName });
    } catch (failure) {
      if (alive()) setMessage({ ok: false, said: () => store.say(failure) });
      return;
    }
    if (!alive()) return;
    onSaved(hotkeyDisplay(list, keyName));
    setMessage({ ok: true });
  };

  // Enter in either box saves this editor, as its button does.
  const saveOnEnter = (event: KeyboardEvent) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    void save();
  };

  return (
    <div data-editor={name}>
      <div class="flex flex-wrap items-center gap-2">
        <input
          type="text"
          data-role="modifiers"
          dir="ltr"
          spellcheck={false}
          autocomplete="off"
          value={modifiers}
          placeholder={store.text('modifierPlaceholder')}
          aria-label={boxName('modifierPlaceholder')}
          onInput={(event) => {
            setModifiers(event.currentTarget.value);
            setMessage(null);
          }}
          onKeyDown={saveOnEnter}
          class={`${BOX} w-60`}
        />
        <span class="font-mono text-slate-400">+</span>
        <input
          type="text"
          data-role="key"
          dir="ltr"
          spellcheck={false}
          autocomplete="off"
          value={key}
          placeholder={store.text('keyPlaceholder')}
          aria-label={boxName('keyPlaceholder')}
          onInput={(event) => {
            setKey(event.currentTarget.value);
            setMessage(null);
          }}
          onKeyDown={saveOnEnter}
          class={`${BOX} w-32 font-mono`}
        />
        <button
          type="button"
          data-role="save"
          onClick={() => void save()}
          class="h-9 rounded-lg bg-sky-600 px-4 text-xs font-medium text-white transition-colors hover:bg-sky-700"
        >
          {store.text('save')}
        </button>
      </div>
      {message && (
        <p
          data-role="editor-message"
          class={`selectable mt-2 text-[0.6875rem] ${message.ok ? 'text-emerald-600' : 'text-rose-500'}`}
        >
          {message.ok ? store.text('saved') : message.said()}
        </p>
      )}
      <p data-role="hint" class="selectable mt-2 text-[0.6875rem] text-slate-400">
        {store.text(command === 'set_pin_shortcut' ? 'pinShortcutHint' : 'shortcutHint')}
      </p>
      {extraHint !== undefined && <p class="selectable mt-1 text-[0.6875rem] text-slate-400">{extraHint}</p>}
    </div>
  );
}
