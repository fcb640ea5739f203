import type { AppStore } from '../state/appStore';

export function ClearConfirmDialog({ store }: { store: AppStore }) {
  const pending = store.pendingClear.value;
  if (!pending) return null;
  return (
    <div
      data-role="clear-dialog"
      class="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/40"
      onClick={(event) => {
        if (event.target === event.currentTarget) store.cancelClear();
      }}
    >
      <div role="dialog" aria-modal="true" class="w-72 rounded-xl border border-slate-200 bg-white p-4 shadow-2xl">
        <h2 class="text-sm font-semibold text-slate-800">{store.text('confirmClearTitle')}</h2>
        <p class="selectable mt-2 text-xs/relaxed text-slate-500">
          {store.text('confirmClearBody', { name: pending.name, count: pending.count })}
        </p>
        <div class="mt-4 flex justify-end gap-2">
          <button
            type="button"
            data-role="clear-cancel"
            onClick={() => store.cancelClear()}
            class="rounded-lg border border-slate-200 px-3 py-1.5 text-xs text-slate-600 transition-colors hover:bg-slate-50"
          >
            {store.text('cancel')}
          </button>
          <button
            type="button"
            data-role="clear-confirm"
            onClick={() => void store.confirmClear()}
            class="rounded-lg bg-rose-600 px-3 py-1.5 text-xs font-medium text-white transition-colors hover:bg-rose-700"
          >
            {store.text('confirmClearBtn')}
          </button>
        </div>
      </div>
    </div>
  );
}
