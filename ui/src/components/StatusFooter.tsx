import { countText } from '../logic/texts';
import type { AppStore } from '../state/appStore';
import { Template } from './Template';

export function StatusFooter({ store }: { store: AppStore }) {
  const language = store.language.value;
  return (
    <footer
      data-role="footer"
      class="glass-panel flex shrink-0 items-center gap-2 border-t border-slate-200/90 px-4 py-1.5 text-[0.6875rem] text-slate-500"
    >
      <span data-role="showing">
        <Template
          language={language}
          textKey="showing"
          parts={{ name: <span class="font-medium text-slate-700">{store.text(store.filter.value)}</span> }}
        />
      </span>
      <span class="text-slate-300">|</span>
      <span data-role="items-count" class="font-mono text-slate-400">
        {countText(language, 'itemsCount', store.items.value.length)}
      </span>
    </footer>
  );
}
