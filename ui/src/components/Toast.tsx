import type { AppStore } from '../state/appStore';

/** The page's one polite live region, there from the start: a screen reader announces what
 *  is put into it, and a region created together with its text would go unsaid. */
export function Toast({ store }: { store: AppStore }) {
  const text = store.toastText.value;
  return (
    <div role="status" aria-live="polite" data-role="announcer">
      {text !== null && (
        <div
          data-role="toast"
          class="animate-toast-in fixed right-6 bottom-6 z-30 flex items-center gap-2 rounded-xl border border-slate-700 bg-slate-900 px-4 py-2.5 text-xs font-medium text-white shadow-lg"
        >
          <span
            class={`h-2 w-2 shrink-0 animate-pulse rounded-full ${store.toastOk.value ? 'bg-emerald-400' : 'bg-rose-500'}`}
          />
          {text}
        </div>
      )}
    </div>
  );
}
