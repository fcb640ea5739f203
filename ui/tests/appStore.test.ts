import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { AppStore } from '../src/state/appStore';
import type { ItemView } from '../src/types';
import { FakeBridge } from './fakeBridge';
import { itemView } from './itemView';

function entry(id: number, extra: Partial<ItemView> = {}): ItemView {
  return itemView({ id, textContent: `entry ${id}`, preview: `entry ${id}`, ...extra });
}

const counts = { all: 3, text: 3, code: 0, image: 0, link: 0, file: 0, fav: 1 };

let bridge: FakeBridge;
let store: AppStore;
let errors: Array<[string, unknown]>;
let listed: ItemView[];

/** Lets every settled promise run its continuations. */
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  listed = [entry(1), entry(2), entry(3)];
  bridge = new FakeBridge()
    .on('list_items', () => listed)
    .on('get_counts', () => counts)
    .on('get_settings', () => ({
      shortcutModifiers: ['ctrl', 'shift'],
      shortcutKey: 'k',
      pinModifiers: ['alt'],
      pinKey: '2',
      updateUrl: 'https://example.invalid/update.json',
      language: 'de',
      pinnedId: 2,
    }));
  errors = [];
  store = new AppStore(bridge, { error: (message, detail) => errors.push([message, detail]) });
});

afterEach(() => {
  store.stop();
  vi.useRealTimers();
});

describe('start-up and reload', () => {
  it('loads settings, list and counts, and follows both events', async () => {
    store.start();
    // Both asked for straight away, not after a timer.
    expect(bridge.callsOf('get_settings')).toHaveLength(1);
    expect(bridge.callsOf('list_items')).toHaveLength(1);
    expect(store.listed.value).toBe(false);
    await settle();
    expect(store.listed.value).toBe(true);
    expect(store.language.value).toBe('de');
    expect(store.hotkeyDisplay.value).toBe('ctrl+shift + k');
    expect(store.pinHotkeyDisplay.value).toBe('alt + 2');
    expect(store.pinnedId.value).toBe(2);
    expect(bridge.callsOf('list_items')).toEqual([{ filter: 'all', query: '', limit: 500 }]);
    expect(store.items.value.map((item) => item.id)).toEqual([1, 2, 3]);
    expect(store.counts.value).toEqual(counts);

    for (const event of ['nimbrel:changed', 'nimbrel:shown']) {
      bridge.emit(event, { kind: 'text' });
      await settle();
    }
    expect(bridge.callsOf('list_items')).toHaveLength(3);
  });

  it('shows the notices about the files; a damaged file can be dismissed, a failing save not', async () => {
    const damaged = { code: 'history_damaged', file: '/h/clipboard.json' };
    const unsaved = { code: 'unsaved', file: '/h/clipboard.json', detail: 'No space left on device' };
    bridge.on('get_notices', () => [damaged, unsaved]);
    store.start();
    await settle();
    expect(store.notices.value).toEqual([damaged, unsaved]);
    for (const notice of store.notices.value) store.dismissNotice(notice);
    expect(store.notices.value).toEqual([unsaved]);
    bridge.emit('nimbrel:changed', { kind: 'text' });
    await settle();
    expect(store.notices.value).toEqual([unsaved]); // dismissed stays dismissed
    bridge.on('get_notices', () => [damaged]);
    bridge.emit('nimbrel:changed', { kind: 'text' });
    await settle();
    expect(store.notices.value).toEqual([]); // the save works again
  });

  it('says what the back end could not do on its own, in the page language', () => {
    store.start();
    store.language.value = 'fr';
    bridge.emit('nimbrel:error', {
      text: 'No window has the keyboard focus: nothing was pasted (the entry is on the clipboard)',
      code: 'paste_no_receiver',
      params: {},
    });
    expect(store.toastText.value).toBe(
      'Aucune fenêtre n’a le focus clavier : rien n’a été collé (l’entrée est dans le presse-papiers)',
    );
    expect(store.toastOk.value).toBe(false);
  });

  it('learns which hotkeys another program holds', async () => {
    bridge.on('get_hotkeys', () => ({ main: 'held by another program', pin: null }));
    store.start();
    await settle();
    expect(store.hotkeyProblems.value).toEqual({ main: 'held by another program', pin: null });
  });

  it('leaves the list of a hidden window to the next show', async () => {
    let hidden = true;
    store.pageHidden = () => hidden;
    store.start();
    await settle();
    bridge.emit('nimbrel:changed', { kind: 'text' });
    bridge.emit('nimbrel:changed', { kind: 'image' });
    await settle();
    expect(bridge.callsOf('list_items')).toHaveLength(1);

    hidden = false;
    store.pageShown();
    await settle();
    store.pageShown(); // nothing changed since
    await settle();
    expect(bridge.callsOf('list_items')).toHaveLength(2);
  });

  it('keeps the initial values when the settings cannot be read', async () => {
    bridge.fail('get_settings', 'broken');
    store.start();
    await settle();
    expect(store.language.value).toBe('en');
    expect(store.hotkeyDisplay.value).toBe('alt + v');
    expect(store.pinHotkeyDisplay.value).toBe('alt + 1');
    expect(store.pinnedId.value).toBeNull();
    expect(errors).toEqual([['加载设置失败', 'broken']]);
  });

  it.each([
    [4, 3, 2],
    [1, 3, 1],
    [2, 0, 0],
  ])('clamps selection %i to a list of %i', async (selected, length, expected) => {
    listed = [1, 2, 3, 4, 5, 6].slice(0, length).map((id) => entry(id));
    store.selectedIndex.value = selected;
    await store.reload();
    expect(store.selectedIndex.value).toBe(expected);
  });

  it('shows only the answer to the latest request when answers cross', async () => {
    const answers: Array<(items: ItemView[]) => void> = [];
    bridge.on('list_items', () => new Promise<ItemView[]>((resolve) => answers.push(resolve)));
    store.query.value = 'a';
    const first = store.reload();
    store.query.value = 'ab';
    const second = store.reload();
    answers[1]([entry(2)]);
    await second;
    answers[0]([entry(1), entry(2), entry(3)]); // the older, slower answer
    await first;
    expect(store.items.value.map((item) => item.id)).toEqual([2]);
    expect(bridge.callsOf('get_counts')).toHaveLength(1);
  });

  it('keeps list, counts and selection when the list fails', async () => {
    await store.reload();
    store.selectedIndex.value = 2;
    bridge.fail('list_items', 'disk gone');
    await store.reload();
    expect(store.items.value).toHaveLength(3);
    expect(store.selectedIndex.value).toBe(2);
    expect(errors).toEqual([['加载历史失败', 'disk gone']]);
  });

  it('keeps the counts when counting fails', async () => {
    await store.reload();
    bridge.fail('get_counts', 'nope');
    await store.reload();
    await settle();
    expect(store.counts.value).toEqual(counts);
  });
});

describe('search scheduling', () => {
  it('waits 120 ms after the last keystroke, reloads at once when cleared or on a category', async () => {
    store.setQuery('h');
    await vi.advanceTimersByTimeAsync(100);
    store.setQuery('he');
    await vi.advanceTimersByTimeAsync(119);
    expect(bridge.callsOf('list_items')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.callsOf('list_items')).toEqual([{ filter: 'all', query: 'he', limit: 500 }]);

    store.setQuery('');
    await settle();
    expect(bridge.callsOf('list_items')).toHaveLength(2);

    store.setQuery('x');
    store.chooseCategory('image'); // a query is typed: still the 120 ms
    await vi.advanceTimersByTimeAsync(120);
    expect(bridge.callsOf('list_items').at(-1)).toEqual({ filter: 'image', query: 'x', limit: 500 });
    expect(bridge.callsOf('list_items')).toHaveLength(3);
    // Searching and choosing a category change the list, never the counts.
    expect(bridge.callsOf('get_counts')).toHaveLength(0);
    // Searching and choosing a category change the list, never the counts.
    expect(bridge.callsOf('get_counts')).toHaveLength(0);
  });

  it('sends a query of blanks trimmed, after the delay', async () => {
    store.setQuery('   ');
    await vi.advanceTimersByTimeAsync(119);
    expect(bridge.callsOf('list_items')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.callsOf('list_items')).toEqual([{ filter: 'all', query: '', limit: 500 }]);
  });

  it('shows the list view when a category is chosen from the settings', async () => {
    store.showSettings();
    store.chooseCategory('all');
    expect(store.view.value).toBe('list');
    await settle();
    expect(bridge.callsOf('list_items')).toHaveLength(0); // same category: nothing to reload
  });
});

describe('toast', () => {
  it('shows for 1800 ms, a second one restarts the time', async () => {
    store.showToast('one');
    await vi.advanceTimersByTimeAsync(1000);
    store.showToast('two');
    await vi.advanceTimersByTimeAsync(1799);
    expect(store.toastText.value).toBe('two');
    await vi.advanceTimersByTimeAsync(1);
    expect(store.toastText.value).toBeNull();
  });

  it('keeps the language of its moment', async () => {
    await store.copy(entry(1));
    store.language.value = 'zh-CN';
    expect(store.toastText.value).toBe('Copied');
    await store.copy(entry(1));
    expect(store.toastText.value).toBe('已复制');
  });
});

describe('clearing', () => {
  beforeEach(async () => {
    await store.reload();
  });

  it('asks with the number that will go and clears the category on confirm', async () => {
    listed = [entry(1, { isFavorite: true }), entry(2), entry(3)];
    store.chooseCategory('text');
    await settle();
    await store.openClear();
    // 3 text entries, of which entry 1 is a favourite (favourites come first in a list).
    expect(bridge.callsOf('list_items').at(-1)).toEqual({ filter: 'text', query: '', limit: 1 });
    expect(store.pendingClear.value).toEqual({ scope: 'text', name: 'Text', count: 2 });
    await store.confirmClear();
    expect(store.pendingClear.value).toBeNull();
    expect(bridge.callsOf('clear_history')).toEqual([{ filter: 'text' }]);
  });

  it('counts the whole category, not the search on screen', async () => {
    listed = [entry(7)];
    store.setQuery('seven');
    await vi.advanceTimersByTimeAsync(200);
    listed = [entry(1, { isFavorite: true }), entry(2), entry(3)];
    await store.openClear();
    expect(store.pendingClear.value?.count).toBe(2);
  });

  it('cancels without a command', async () => {
    await store.openClear();
    store.handleKey({ key: 'Escape', ctrlKey: false, metaKey: false });
    expect(store.pendingClear.value).toBeNull();
    expect(bridge.callsOf('clear_history')).toHaveLength(0);
    expect(bridge.hidden).toBe(0);
  });

  it('cancels on Enter while Cancel has the focus', async () => {
    await store.openClear();
    store.handleKey({ key: 'Enter', ctrlKey: false, metaKey: false }, { focus: 'cancel', textSelected: false });
    expect(store.pendingClear.value).toBeNull();
    expect(bridge.callsOf('clear_history')).toHaveLength(0);
  });

  it('offers no clearing in Favorites', async () => {
    store.chooseCategory('fav');
    await store.openClear();
    expect(store.pendingClear.value).toBeNull();
  });
});

describe('card actions', () => {
  beforeEach(async () => {
    store.start();
    await settle();
    bridge.calls.length = 0;
  });

  it('copies with a toast and does not reload', async () => {
    await store.copy(store.items.value[0]);
    expect(store.toastText.value).toBe('Kopiert');
    expect(store.toastOk.value).toBe(true);
    expect(bridge.calls).toEqual([['copy_item', { id: 1 }]]);
  });

  it('says so when the copy failed, in the page language with the reason inside', async () => {
    bridge.fail('copy_item', {
      text: '无法打开剪贴板：the clipboard\'s owner did not answer',
      code: 'clipboard_not_opened',
      params: { detail: { text: "the clipboard's owner did not answer", code: 'clipboard_owner_silent' } },
    });
    await store.copy(store.items.value[0]);
    expect(store.toastText.value).toBe(
      'Die Zwischenablage konnte nicht geöffnet werden: das Programm, dem die Zwischenablage gehört, hat nicht geantwortet',
    );
    expect(store.toastOk.value).toBe(false);
  });

  it('pastes the selected entry on Enter', () => {
    store.selectedIndex.value = 1;
    store.handleKey({ key: 'Enter', ctrlKey: false, metaKey: false });
    expect(bridge.calls).toEqual([['paste_item', { id: 2 }]]);
  });

  it('marks a favourite in place and refreshes the counts', async () => {
    bridge.on('toggle_favorite', () => true);
    await store.toggleFavorite(store.items.value[2]);
    expect(store.items.value[2].isFavorite).toBe(true);
    expect(bridge.calls.map(([name]) => name)).toEqual(['toggle_favorite', 'get_notices', 'get_counts']);
  });

  it('reloads Favorites when an entry leaves them', async () => {
    store.chooseCategory('fav');
    await settle();
    bridge.calls.length = 0;
    bridge.on('toggle_favorite', () => false);
    await store.toggleFavorite(store.items.value[0]);
    expect(bridge.calls.map(([name]) => name)).toEqual(['toggle_favorite', 'list_items', 'get_notices', 'get_counts']);
  });

  // A refused change is said in the back end's words, and the list is read again so that the
  // screen shows what the program holds.
  it.each([
    ['favourite', 'toggle_favorite', (item: ItemView) => store.toggleFavorite(item)],
    ['delete', 'delete_item', (item: ItemView) => store.deleteItem(item)],
    ['pin', 'set_pinned', (item: ItemView) => store.togglePin(item)],
    ['language', 'set_language', () => store.changeLanguage('fr')],
    [
      'clear',
      'clear_history',
      async () => {
        await store.openClear();
        bridge.calls.length = 0;
        return store.confirmClear();
      },
    ],
  ] as const)('reports a failed %s and reloads', async (_name, command, act) => {
    bridge.fail(command, 'Read-only file system');
    await act(store.items.value[1]);
    expect(store.toastText.value).toBe('Read-only file system');
    expect(store.toastOk.value).toBe(false);
    expect(store.pinnedId.value).toBe(2);
    expect(store.language.value).toBe('de');
    expect(bridge.calls.map(([name]) => name)).toEqual([command, 'list_items', 'get_notices', 'get_counts']);
  });

  it('says why a paste could not arrive', async () => {
    bridge.fail('paste_item', 'No window has the keyboard focus');
    await store.paste(store.items.value[0]);
    expect(store.toastText.value).toBe('No window has the keyboard focus');
    expect(store.toastOk.value).toBe(false);
  });

  it('unpins a deleted pinned entry, then shows the toast and reloads', async () => {
    await store.deleteItem(store.items.value[1]);
    expect(store.pinnedId.value).toBeNull();
    expect(bridge.calls.map(([name, args]) => [name, args])).toEqual([
      ['delete_item', { id: 2 }],
      ['set_pinned', { id: null }],
      ['list_items', { filter: 'all', query: '', limit: 500 }],
      ['get_notices', {}],
      ['get_counts', {}],
    ]);
    expect(store.toastText.value).toBe('Gelöscht');
  });

  it('pins, moves and removes the pin', async () => {
    store.openContextMenu(10, 10, store.items.value[0]);
    await store.togglePin(store.items.value[0]);
    expect(store.contextMenu.value).toBeNull();
    expect(store.pinnedId.value).toBe(1);
    await store.togglePin(store.items.value[0]);
    expect(store.pinnedId.value).toBeNull();
    expect(bridge.callsOf('set_pinned')).toEqual([{ id: 1 }, { id: null }]);
  });

  it('switches the language at once and goes back when it cannot be stored', async () => {
    const change = store.changeLanguage('fr');
    expect(store.language.value).toBe('fr');
    await change;
    expect(store.language.value).toBe('fr');
    bridge.fail('set_language', '不支持的语言：xx');
    const failed = store.changeLanguage('es');
    expect(store.language.value).toBe('es');
    await failed;
    expect(store.language.value).toBe('fr');
  });

  it('shows a new look at once, stores it, and goes back when it cannot be stored', async () => {
    await store.changeLook({ colorScheme: 'dark', highContrast: true });
    expect(bridge.callsOf('set_look')).toEqual([{ colorScheme: 'dark', highContrast: true }]);
    bridge.fail('set_look', 'Read-only file system');
    const failed = store.changeLook({ colorScheme: 'light', highContrast: false });
    expect([store.colorScheme.value, store.highContrast.value]).toEqual(['light', false]);
    await failed;
    expect([store.colorScheme.value, store.highContrast.value]).toEqual(['dark', true]);
    expect(store.toastText.value).toBe('Read-only file system');
  });

  it('steps the size with the keys, stores each step, and stops at the ends', async () => {
    const key = (k: string) => store.handleKey({ key: k, ctrlKey: true, metaKey: false });
    key('+');
    key('+');
    await settle();
    expect(store.zoom.value).toBe(125);
    key('0');
    await settle();
    expect(bridge.callsOf('set_zoom')).toEqual([{ zoom: 110 }, { zoom: 125 }, { zoom: 100 }]);
    store.zoom.value = 50;
    key('-');
    await settle();
    expect(bridge.callsOf('set_zoom')).toHaveLength(3);
    bridge.fail('set_zoom', 'Read-only file system');
    key('=');
    await settle();
    expect(store.zoom.value).toBe(50);
  });

  it('keeps the selection on its entry when the list changes under it', async () => {
    store.selectedIndex.value = 1;
    listed = [entry(9), entry(1), entry(2), entry(3)];
    bridge.emit('nimbrel:changed', { kind: 'text' });
    await settle();
    expect(store.items.value[store.selectedIndex.value].id).toBe(2);
  });

  it('selects a card under the pointer only when the pointer moved', () => {
    // Mapping the window reports where the pointer rests: that chooses nothing.
    store.notePointer(100, 199);
    store.hoverCard(1, 0);
    expect(store.selectedIndex.value).toBe(0);
    store.notePointer(100, 200);
    store.hoverCard(1, 0);
    expect(store.selectedIndex.value).toBe(1);
    store.handleKey({ key: 'ArrowDown', ctrlKey: false, metaKey: false });
    // The list scrolled; the resting pointer is now over another card.
    store.notePointer(100, 200);
    store.hoverCard(0, 0);
    expect(store.selectedIndex.value).toBe(2);
    store.notePointer(101, 200);
    store.hoverCard(0, 1); // a button held: a drag, not a choice
    expect(store.selectedIndex.value).toBe(2);
    store.notePointer(102, 200);
    store.hoverCard(0, 0);
    expect(store.selectedIndex.value).toBe(0);
  });

  it('copies the selected entry on Ctrl+C and opens its menu from the keyboard', () => {
    store.locateCard = (index) => ({ x: 30, y: 40 + index });
    store.selectedIndex.value = 2;
    expect(store.handleKey({ key: 'c', ctrlKey: true, metaKey: false })).toBe(true);
    expect(bridge.calls).toEqual([['copy_item', { id: 3 }]]);
    store.handleKey({ key: 'F10', ctrlKey: false, metaKey: false, shiftKey: true });
    expect(store.contextMenu.value).toEqual({ x: 30, y: 42, item: store.items.value[2], keyboard: true });
  });

  it('starts each showing at the newest entry and then tells the window its keys may come', async () => {
    expect(bridge.ready).toBe(1); // the page's start
    store.selectedIndex.value = 1; // entry 2
    listed = [entry(4), entry(1), entry(2), entry(3)];
    bridge.emit('nimbrel:changed', { kind: 'text' });
    await settle();
    expect(store.items.value[store.selectedIndex.value].id).toBe(2); // followed within a showing
    expect(bridge.ready).toBe(1);

    // Pasted, hidden; a new copy; shown again: the new copy is selected, not the pasted one.
    store.notePointer(5, 5);
    listed = [entry(5), entry(4), entry(1), entry(2), entry(3)];
    bridge.emit('nimbrel:shown');
    await settle();
    expect(store.selectedIndex.value).toBe(0);
    expect(bridge.ready).toBe(2);
    store.notePointer(9, 9); // the first pointer report of this showing is no move
    store.hoverCard(3, 0);
    expect(store.selectedIndex.value).toBe(0);
  });

  it('offers the search box the focus when shown with nothing focused', async () => {
    const focus = vi.fn();
    store.focusSearch = focus;
    store.nothingFocused = () => true;
    bridge.emit('nimbrel:shown');
    expect(focus).toHaveBeenCalledOnce();
    store.nothingFocused = () => false;
    bridge.emit('nimbrel:shown');
    store.showSettings();
    store.nothingFocused = () => true;
    bridge.emit('nimbrel:shown');
    expect(focus).toHaveBeenCalledOnce();
  });
});

describe('keyboard', () => {
  beforeEach(async () => {
    await store.reload();
  });

  it('closes the menu and moves the selection with one ArrowDown', () => {
    store.openContextMenu(1, 1, store.items.value[0]);
    const cancelled = store.handleKey({ key: 'ArrowDown', ctrlKey: false, metaKey: false });
    expect(cancelled).toBe(true);
    expect(store.contextMenu.value).toBeNull();
    expect(store.selectedIndex.value).toBe(1);
    expect(store.keyboardScroll).toBe(true);
  });

  it('only closes the menu on Escape, and hides the window on the next', () => {
    store.openContextMenu(1, 1, store.items.value[0]);
    store.handleKey({ key: 'Escape', ctrlKey: false, metaKey: false });
    expect(store.contextMenu.value).toBeNull();
    expect(bridge.hidden).toBe(0);
    store.handleKey({ key: 'Escape', ctrlKey: false, metaKey: false });
    expect(bridge.hidden).toBe(1);
  });

  it('returns from the settings on Escape', () => {
    store.showSettings();
    store.handleKey({ key: 'Escape', ctrlKey: false, metaKey: false });
    expect(store.view.value).toBe('list');
    expect(bridge.hidden).toBe(0);
  });

  it('focuses the search box on Ctrl+F', () => {
    const focus = vi.fn();
    store.focusSearch = focus;
    expect(store.handleKey({ key: 'f', ctrlKey: true, metaKey: false })).toBe(true);
    expect(focus).toHaveBeenCalledOnce();
  });
});
