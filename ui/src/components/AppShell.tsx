import { useEffect, useLayoutEffect } from 'preact/hooks';

import type { Focus } from '../logic/keyboard';
import type { AppStore } from '../state/appStore';
import { CategorySidebar } from './CategorySidebar';
import { ClearConfirmDialog } from './ClearConfirmDialog';
import { HeaderBar } from './HeaderBar';
import { HistoryList } from './HistoryList';
import { ItemContextMenu } from './ItemContextMenu';
import { NoticeBar } from './NoticeBar';
import { SettingsView } from './SettingsView';
import { StatusFooter } from './StatusFooter';
import { Toast } from './Toast';

/** Where the keyboard focus is, in the terms the key rules use. */
export function focusOf(element: Element | null): Focus {
  if (!element || element === document.body || element === document.documentElement) return 'none';
  const role = (element as HTMLElement).dataset?.role;
  if (role === 'search') return 'search';
  if (role === 'list') return 'list';
  if (role === 'clear-cancel') return 'cancel';
  if (element.matches('input, textarea, select, [contenteditable]')) return 'text';
  return 'control';
}

const MODIFIERS = new Set(['Alt', 'AltGraph', 'Control', 'Shift', 'Meta', 'Super', 'Hyper']);

function textSelected(): boolean {
  const focused = document.activeElement;
  if (focused instanceof HTMLInputElement || focused instanceof HTMLTextAreaElement) {
    return focused.selectionStart !== focused.selectionEnd;
  }
  const selection = window.getSelection();
  return !!selection && !selection.isCollapsed && selection.toString() !== '';
}

export function AppShell({ store }: { store: AppStore }) {
  // Before the first paint: the settings and the list are asked for at once, not after it.
  useLayoutEffect(() => {
    store.nothingFocused = () => focusOf(document.activeElement) === 'none';
    store.pageHidden = () => document.visibilityState === 'hidden';
    const onVisibility = () => {
      if (document.visibilityState === 'visible') store.pageShown();
    };
    document.addEventListener('visibilitychange', onVisibility);
    store.start();
    const onKey = (event: KeyboardEvent) => {
      // Keys that an input method is composing with (Enter choosing a candidate) are its own.
      if (event.isComposing) return;
      const where = { focus: focusOf(document.activeElement), textSelected: textSelected() };
      if (store.handleKey(event, where) || MODIFIERS.has(event.key)) event.preventDefault();
    };
    // A key the page leaves unhandled goes back to the window; one that goes back while the
    // window hides (the hotkey's Alt, a release) makes the web view drop the next key press,
    // the first of the next showing. Releases and lone modifiers have no default action here.
    const onKeyUp = (event: KeyboardEvent) => {
      if (!event.isComposing) event.preventDefault();
    };
    // Seen before any card hears of it, so a card can tell a real move from a scrolled list.
    const onPointer = (event: MouseEvent) => store.notePointer(event.screenX, event.screenY);
    window.addEventListener('keydown', onKey);
    window.addEventListener('keyup', onKeyUp);
    window.addEventListener('mousemove', onPointer, true);
    return () => {
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('keyup', onKeyUp);
      window.removeEventListener('mousemove', onPointer, true);
      store.stop();
    };
  }, [store]);

  // Screen readers choose their voice by the document's language.
  const language = store.language.value;
  useEffect(() => {
    document.documentElement.lang = language;
  }, [language]);

  return (
    <>
      <div class="bg-tech-grid flex h-full flex-col overflow-hidden rounded-xl border border-slate-200 text-slate-800 shadow-2xl">
        <HeaderBar store={store} />
        <div class="flex min-h-0 flex-1">
          <CategorySidebar store={store} />
          <main class="flex min-w-0 flex-1 flex-col">
            <NoticeBar store={store} />
            {store.view.value === 'settings' ? <SettingsView store={store} /> : <HistoryList store={store} />}
            {/* Drawn over everything (it is fixed), but part of the main area for a screen reader. */}
            <ItemContextMenu store={store} />
          </main>
        </div>
        <StatusFooter store={store} />
      </div>
      <Toast store={store} />
      <ClearConfirmDialog store={store} />
    </>
  );
}
