import type { ComponentType } from 'preact';

import type { AppStore } from '../state/appStore';
import { MAIN_CATEGORIES, type Category } from '../types';
import { AlignLeftIcon, FolderIcon, ImageIcon, LayersIcon, LinkIcon, SettingsIcon, StarIcon, TrashIcon } from './Icons';
import { KeyCaps } from './KeyCaps';

type IconComponent = ComponentType<{ size?: 14 | 16 | 24; class?: string; filled?: boolean }>;

const LOOKS: Record<Category, { icon: IconComponent; iconClass: string }> = {
  all: { icon: LayersIcon, iconClass: 'text-slate-900' },
  text: { icon: AlignLeftIcon, iconClass: 'text-slate-400' },
  image: { icon: ImageIcon, iconClass: 'text-slate-900' },
  link: { icon: LinkIcon, iconClass: 'text-slate-900' },
  file: { icon: FolderIcon, iconClass: 'text-slate-900' },
  fav: { icon: StarIcon, iconClass: 'text-slate-900' },
};

function Heading({ children, class: className = '' }: { children: string; class?: string }) {
  return (
    <div class={`px-3 pb-1 text-[0.625rem] font-bold tracking-[0.05em] text-slate-400 uppercase ${className}`}>
      {children}
    </div>
  );
}

interface CategoryButtonProps {
  store: AppStore;
  category: Category;
  icon: IconComponent;
  iconClass: string;
  filledIcon?: boolean;
}

function CategoryButton({ store, category, icon: Icon, iconClass, filledIcon }: CategoryButtonProps) {
  const active = store.view.value === 'list' && store.filter.value === category;
  const label = store.text(category);
  return (
    <button
      type="button"
      data-category={category}
      aria-pressed={active}
      onClick={() => store.chooseCategory(category)}
      class={`sidebar-btn flex w-full items-center justify-between rounded-lg px-3 py-2 text-xs text-slate-700 transition-colors hover:bg-slate-100/80 ${active ? 'active' : ''}`}
    >
      <span class="flex min-w-0 items-center gap-2.5">
        <Icon size={16} class={iconClass} filled={filledIcon} />
        <span class={`truncate ${category === 'all' ? 'font-bold text-slate-900' : ''}`}>{label}</span>
      </span>
      <span
        data-role="count"
        class={`rounded-full px-1.5 font-mono text-[0.625rem] transition-colors ${category === 'fav' ? 'font-semibold' : ''} ${
          active ? 'bg-sky-100 text-sky-700' : 'bg-slate-200/70 text-slate-500'
        }`}
      >
        {store.counts.value[category]}
      </span>
    </button>
  );
}

export function CategorySidebar({ store }: { store: AppStore }) {
  const filter = store.filter.value;
  const inSettings = store.view.value === 'settings';
  const clearLabel = filter === 'all' ? store.text('clearHistory') : store.text('clearCategory', { name: store.text(filter) });
  return (
    <aside class="glass-panel flex w-56 shrink-0 flex-col justify-between overflow-y-auto border-r border-slate-200/90 py-3">
      <nav class="px-2">
        <Heading>{store.text('categories')}</Heading>
        <div class="flex flex-col gap-1">
          {MAIN_CATEGORIES.map((key) => (
            <CategoryButton key={key} store={store} category={key} {...LOOKS[key]} />
          ))}
        </div>
        <Heading class="mt-3">{store.text('fav')}</Heading>
        <CategoryButton store={store} category="fav" {...LOOKS.fav} filledIcon />
      </nav>
      <div class="mx-2 flex flex-col gap-2 border-t border-slate-200/80 pt-3">
        {filter !== 'fav' && (
          <button
            type="button"
            data-role="clear"
            title={clearLabel}
            onClick={() => store.openClear()}
            class="flex w-full items-center gap-2.5 rounded-lg px-3 py-2 text-xs text-slate-500 transition-colors hover:bg-rose-50 hover:text-rose-600"
          >
            <TrashIcon size={16} />
            <span class="truncate">{clearLabel}</span>
          </button>
        )}
        <button
          type="button"
          data-role="settings"
          onClick={() => store.showSettings()}
          class={`flex w-full items-center gap-2.5 rounded-lg px-3 py-2 text-xs transition-colors hover:bg-slate-100 hover:text-slate-800 ${
            inSettings ? 'bg-slate-100 text-slate-800' : 'text-slate-500'
          }`}
        >
          <SettingsIcon size={16} />
          <span class="truncate">{store.text('settings')}</span>
        </button>
        <div data-role="hotkeys" class="flex flex-col gap-1.5 rounded-lg bg-slate-100/80 p-2 text-[0.6875rem] text-slate-500">
          {(
            [
              ['hotkey', 'hotkey-caps', store.hotkeyDisplay.value, store.hotkeyProblems.value.main],
              ['pinned', 'pin-caps', store.pinHotkeyDisplay.value, store.hotkeyProblems.value.pin],
            ] as const
          ).map(([label, role, display, problem]) => (
            // A long hotkey goes below its name rather than cutting it.
            <div key={role} class="flex flex-wrap items-center justify-between gap-x-2 gap-y-1">
              <span>{store.text(label)}</span>
              {problem === null ? (
                <span data-role={role}>
                  <KeyCaps display={display} language={store.language.value} />
                </span>
              ) : (
                // A hotkey another program holds does nothing: it is not shown as if it worked.
                <span
                  data-role={`${role}-off`}
                  title={store.text('hotkeyOffWhy', { msg: store.say(problem) })}
                  class="truncate font-medium text-red-700"
                >
                  <s class="text-slate-400">{display}</s> {store.text('hotkeyOff')}
                </span>
              )}
            </div>
          ))}
        </div>
      </div>
    </aside>
  );
}
