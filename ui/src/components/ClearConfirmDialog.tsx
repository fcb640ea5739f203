import { useEffect, useRef } from 'preact/hooks';

import { countText } from '../logic/texts';
import type { AppStore, PendingClear } from '../state/appStore';

function DialogBox({ store, pending }: { store: AppStore; pending: PendingClear }) {
  const cancel = useRef<HTMLButtonElement>(null);
  const confirm = useRef<HTMLButtonElement>(null);

  // The dialog takes the focus on its confirm button (Enter alone still clears) and gives it
  // back to where it was when it closes.
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    confirm.current?.focus();
    return () => before?.focus?.();
  }, []);

  // Tab and Shift+Tab go round its two buttons only: the cards behind it are out of reach.
  const keepFocus = (event: KeyboardEvent) => {
    if (event.key !== 'Tab') return;
    event.preventDefault();
    (document.activeElement === confirm.current ? cancel : confirm).current?.focus();
  };

  return (
    <div
      role="alertdialog"
      aria-modal="true"
      aria-labelledby="clear-title"
      aria-describedby="clear-body"
      onKeyDown={keepFocus}
      class="w-72 rounded-xl border border-slate-200 bg-white p-4 shadow-2xl"
    >
      <h2 id="clear-title" class="text-sm font-semibold text-slate-800">
        {store.text('confirmClearTitle')}
      </h2>
      <p id="clear-body" class="selectable mt-2 text-xs/relaxed text-slate-500">
        {countText(store.language.value, 'confirmClearBody', pending.count, { name: pending.name })}
      </p>
      <div class="mt-4 flex justify-end gap-2">
        <button
          ref={cancel}
          type="button"
          data-role="clear-cancel"
          onClick={() => store.cancelClear()}
          class="rounded-lg border border-slate-200 px-3 py-1.5 text-xs text-slate-600 transition-colors hover:bg-slate-50"
        >
          {store.text('cancel')}
        </button>
        <button
          ref={confirm}
          type="button"
          data-role="clear-confirm"
          onClick={() => void store.confirmClear()}
          class="rounded-lg bg-rose-600 px-3 py-1.5 text-xs font-medium text-white transition-colors hover:bg-rose-700"
        >
          {store.text('confirmClearBtn')}
        </button>
      </div>
    </div>
  );
}

export function ClearConfirmDialog({ store }: { store: AppStore }) {
  const pending = store.pendingClear.value;
  if (!pending) return null;
  return (
    <div
      data-role="clear-dialog"
      class="fixed inset-0 z-50 flex items-center justify-center bg-slate-950/40"
      onClick={(event) => {
        if (event.target === event.currentTarget) store.cancelClear();
      }}
    >
      <DialogBox store={store} pending={pending} />
    </div>
  );
}
