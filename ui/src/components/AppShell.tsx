import { useEffect } from 'preact/hooks';

import type { AppStore } from '../state/appStore';
import { CategorySidebar } from './CategorySidebar';
import { ClearConfirmDialog } from './ClearConfirmDialog';
import { HeaderBar } from './HeaderBar';
import { HistoryList } from './HistoryList';
import { ItemContextMenu } from './ItemContextMenu';
import { SettingsView } from './SettingsView';
import { StatusFooter } from './StatusFooter';
import { Toast } from './Toast';

export function AppShell({ store }: { store: AppStore }) {
  useEffect(() => {
    store.start();
    const onKey = (event: KeyboardEvent) => {
      // Keys that an input method is composing with (Enter choosing a candidate) are its own.
      if (event.isComposing) return;
      if (store.handleKey(event)) event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      store.stop();
    };
  }, [store]);

  return (
    <>
      <div class="bg-tech-grid flex h-full flex-col overflow-hidden rounded-xl border border-slate-200 text-slate-800 shadow-2xl">
        <HeaderBar store={store} />
        <div class="flex min-h-0 flex-1">
          <CategorySidebar store={store} />
          <main class="flex min-w-0 flex-1 flex-col">
            {store.view.value === 'settings' ? <SettingsView store={store} /> : <HistoryList store={store} />}
          </main>
        </div>
        <StatusFooter store={store} />
      </div>
      <Toast store={store} />
      <ItemContextMenu store={store} />
      <ClearConfirmDialog store={store} />
    </>
  );
}
