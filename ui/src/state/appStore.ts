// The state the whole page shares, and everything that changes it: loading the history,
// searching, the two events, the toast, clearing, the card actions and the keyboard.

import { batch, signal } from '@preact/signals';

import { errorText, type Bridge } from '../bridge';
import { hotkeyDisplay } from '../logic/hotkeys';
import { decideKey, followSelection, type Focus, type KeyPress } from '../logic/keyboard';
import {
  colorSchemeOf,
  NORMAL_ZOOM,
  steppedZoom,
  type ColorScheme,
  type LookChoice,
} from '../logic/look';
import type { ProgramMessage } from '../logic/messages';
import { lookupText, type TextKey } from '../logic/texts';
import { zeroCounts, type Category, type Counts, type ItemView, type Settings, type View } from '../types';

export const LIST_LIMIT = 500;
export const SEARCH_DELAY_MS = 120;
export const TOAST_MS = 1800;

/** Why a hotkey is not active, as the program says it; null while it works. */
export interface HotkeyProblems {
  main: ProgramMessage | string | null;
  pin: ProgramMessage | string | null;
}

/** What the user must know of the program's files (get_notices). */
export interface Notice {
  code: 'history_damaged' | 'settings_damaged' | 'unsaved';
  file: string;
  detail?: string;
}

export interface PendingClear {
  scope: Category;
  name: string;
  count: number;
}

export interface ContextMenu {
  x: number;
  y: number;
  item: ItemView;
  /** Opened from the keyboard: its entries take the focus and the arrow keys. */
  keyboard?: boolean;
}

/** What the page knows of the keyboard focus when a key is pressed. */
export interface KeyWhere {
  focus: Focus;
  textSelected: boolean;
}

/** Where the two diagnostics go; the developer console in the program. */
export interface Diagnostics {
  error(message: string, detail: unknown): void;
}

type Timer = ReturnType<typeof setTimeout>;

const noticeKey = (notice: Notice) => `${notice.code}\n${notice.file}`;

export class AppStore {
  readonly items = signal<ItemView[]>([]);
  /** False until the first list arrives: an empty list before then says nothing yet. */
  readonly listed = signal(false);
  readonly counts = signal<Counts>(zeroCounts());
  readonly filter = signal<Category>('all');
  readonly view = signal<View>('list');
  readonly query = signal('');
  readonly selectedIndex = signal(0);
  readonly language = signal('en');
  readonly hotkeyDisplay = signal('alt + v');
  readonly pinHotkeyDisplay = signal('alt + 1');
  readonly pinnedId = signal<number | null>(null);
  readonly colorScheme = signal<ColorScheme>('system');
  readonly highContrast = signal(false);
  /** The page's size in percent, which the window draws it at. */
  readonly zoom = signal(NORMAL_ZOOM);
  /** Why each hotkey is not in force (another program holds it), or null while it is. */
  readonly hotkeyProblems = signal<HotkeyProblems>({ main: null, pin: null });
  /** Notices about the files, less the ones the user dismissed (a failing save cannot be). */
  readonly notices = signal<Notice[]>([]);
  private dismissedNotices = new Set<string>();
  readonly pendingClear = signal<PendingClear | null>(null);
  readonly toastText = signal<string | null>(null);
  /** False while the toast reports a failure. */
  readonly toastOk = signal(true);
  readonly contextMenu = signal<ContextMenu | null>(null);
  /** Set by the arrow keys, and when the list moves under the selection: the next selection
   *  change scrolls the selected card into view. */
  keyboardScroll = false;
  /** Set on leaving the settings by key: the search box takes the focus once it is there. */
  searchFocusOnList = false;

  private toastTimer: Timer | undefined;
  private reloadTimer: Timer | undefined;
  /** Number of the latest list request: an older answer arriving late is not shown. */
  private reloadSerial = 0;
  private unlisten: Array<() => void> = [];
  /** Focuses the search box; set by the header while the box exists. */
  focusSearch: () => void = () => {};
  /** Whether nothing on the page has the keyboard focus; set by the shell. */
  nothingFocused: () => boolean = () => false;
  /** Whether the window is hidden; set by the shell. */
  pageHidden: () => boolean = () => false;
  /** A capture came while the window was hidden: the list is reloaded when it shows. */
  private stale = false;
  /** Where a card is on screen (a point inside it), for a menu opened from the keyboard. */
  locateCard: (index: number) => { x: number; y: number } | null = () => null;
  /** The window was shown (or the page loaded): the next list starts at its first card, and
   *  the window hears when it is in place. */
  private freshShowing = false;
  /** Whether the last pointer event really moved the pointer (not the list under it). */
  private pointerMoved = false;
  private lastPointer: { x: number; y: number } | null = null;

  constructor(
    readonly bridge: Bridge,
    private readonly diagnostics: Diagnostics = console,
  ) {}

  text(key: TextKey | string, values?: Record<string, string | number>): string {
    return lookupText(this.language.value, key, values);
  }

  /** What the program said (a failure, a reason) in the active language. */
  say(message: unknown): string {
    return errorText(message, this.language.value);
  }

  /** Loads the settings and the list, and follows the back end's events from now on. */
  start(): void {
    // Both asked for at once: a timer would wait behind the page's first layout and paint.
    this.freshShowing = true;
    void this.loadSettings();
    void this.reload(true);
    this.unlisten.push(this.bridge.listen('nimbrel:changed', () => this.historyChanged()));
    this.unlisten.push(this.bridge.listen('nimbrel:notices', () => void this.loadNotices()));
    // What the back end did on its own and could not do (a quick paste that reached nobody).
    this.unlisten.push(
      this.bridge.listen('nimbrel:error', (message) => this.showToast(this.say(message), false)),
    );
    this.unlisten.push(
      this.bridge.listen('nimbrel:shown', () => {
        // Each showing starts at the newest entry, under a pointer that has not moved yet.
        this.freshShowing = true;
        this.lastPointer = null;
        void this.reload();
        this.offerSearchFocus();
      }),
    );
    this.offerSearchFocus();
  }

  /** A capture: the list is reloaded now while the window shows; a hidden window costs
   *  nothing per copy, and showing it reloads the list. */
  historyChanged(): void {
    if (this.pageHidden()) {
      this.stale = true;
    } else {
      void this.reload();
    }
  }

  /** The window shows again, however it was brought up. */
  pageShown(): void {
    if (this.stale) void this.reload();
  }

  /** A control that went with its card leaves the focus nowhere: once the list is drawn
   *  without it, the search box, which steers the list, takes the focus. */
  private focusAfterRemoval(): void {
    setTimeout(() => this.offerSearchFocus(), 0);
  }

  /** Typing goes to the search box when the window comes up with nothing else focused. */
  offerSearchFocus(): void {
    if (this.view.value === 'list' && this.nothingFocused()) this.focusSearch();
  }

  stop(): void {
    for (const unlisten of this.unlisten) unlisten();
    this.unlisten = [];
    clearTimeout(this.reloadTimer);
    clearTimeout(this.toastTimer);
  }

  /** Asks which hotkeys are in force; after start-up and after each change of one. */
  async loadHotkeyProblems(): Promise<void> {
    try {
      this.hotkeyProblems.value = await this.bridge.invoke<HotkeyProblems>('get_hotkeys');
    } catch {
      // Nothing known: nothing is claimed either way.
    }
  }

  async loadSettings(): Promise<void> {
    void this.loadHotkeyProblems();
    try {
      const settings = await this.bridge.invoke<Settings>('get_settings');
      batch(() => {
        this.language.value = settings.language;
        this.hotkeyDisplay.value = hotkeyDisplay(settings.shortcutModifiers, settings.shortcutKey);
        this.pinHotkeyDisplay.value = hotkeyDisplay(settings.pinModifiers, settings.pinKey);
        this.pinnedId.value = settings.pinnedId ?? null;
        this.colorScheme.value = colorSchemeOf(settings.colorScheme);
        this.highContrast.value = settings.highContrast ?? false;
        this.zoom.value = settings.zoom ?? NORMAL_ZOOM;
      });
    } catch (failure) {
      this.diagnostics.error('加载设置失败', failure);
    }
  }

  /** One refresh of the list and, after it, of the counts, which a change of search or
   *  category leaves out (the counts are of the whole history, which stayed the same).
   *  Requests may overlap and their answers may come back in any order; only the answer to
   *  the latest one is shown, so the list always belongs to the category and search on
   *  screen. */
  async reload(withCounts = true): Promise<void> {
    const serial = ++this.reloadSerial;
    this.stale = false;
    let items: ItemView[];
    try {
      items = await this.bridge.invoke<ItemView[]>('list_items', {
        filter: this.filter.value,
        query: this.query.value.trim(),
        limit: LIST_LIMIT,
      });
    } catch (failure) {
      this.diagnostics.error('加载历史失败', failure);
      // The keys go to the list on screen rather than wait for one that does not come.
      if (serial === this.reloadSerial && this.freshShowing) {
        this.freshShowing = false;
        this.bridge.pageReady();
      }
      return;
    }
    if (serial !== this.reloadSerial) return;
    const fresh = this.freshShowing;
    this.freshShowing = false;
    batch(() => {
      // Within one showing the selection follows its entry; a new showing starts at the top.
      const selected = fresh ? 0 : followSelection(this.items.value, this.selectedIndex.value, items);
      // An entry that moved (a search cleared, a capture above it) is kept in view.
      if (items[selected]?.id !== this.items.value[this.selectedIndex.value]?.id || selected !== this.selectedIndex.value) {
        this.keyboardScroll = true;
      }
      this.selectedIndex.value = selected;
      this.items.value = items;
      this.listed.value = true;
    });
    // The keys typed since the window came up go to this list, the one the user sees.
    if (fresh) this.bridge.pageReady();
    if (withCounts) void this.refreshCounts();
  }

  async refreshCounts(): Promise<void> {
    void this.loadNotices();
    try {
      this.counts.value = await this.bridge.invoke<Counts>('get_counts');
    } catch {
      // The pills keep their numbers.
    }
  }

  /** Asked with the counts: after start-up, each capture and each change. */
  async loadNotices(): Promise<void> {
    try {
      const notices = await this.bridge.invoke<Notice[]>('get_notices');
      this.notices.value = notices.filter((notice) => !this.dismissedNotices.has(noticeKey(notice)));
    } catch {
      // Nothing known: the notices shown stay.
    }
  }

  dismissNotice(notice: Notice): void {
    if (notice.code === 'unsaved') return;
    this.dismissedNotices.add(noticeKey(notice));
    this.notices.value = this.notices.value.filter((shown) => shown !== notice);
  }

  /** Reloads at once, or 120 ms after the last keystroke while something is typed. */
  scheduleReload(withCounts = false): void {
    clearTimeout(this.reloadTimer);
    const delay = this.query.value === '' ? 0 : SEARCH_DELAY_MS;
    this.reloadTimer = setTimeout(() => {
      this.reloadTimer = undefined;
      void this.reload(withCounts);
    }, delay);
  }

  setQuery(text: string): void {
    if (text === this.query.value) return;
    this.query.value = text;
    this.scheduleReload();
  }

  /** A category button: that category, in the list view. */
  chooseCategory(category: Category): void {
    const changed = category !== this.filter.value;
    batch(() => {
      this.filter.value = category;
      this.view.value = 'list';
    });
    if (changed) this.scheduleReload();
  }

  showSettings(): void {
    this.view.value = 'settings';
  }

  showToast(text: string, ok = true): void {
    this.toastText.value = text;
    this.toastOk.value = ok;
    clearTimeout(this.toastTimer);
    this.toastTimer = setTimeout(() => {
      this.toastText.value = null;
    }, TOAST_MS);
  }

  /** A change the back end refused: its words in the toast, and the list reloaded so the
   *  screen shows what the program really holds. */
  private async reportFailure(failure: unknown): Promise<void> {
    this.showToast(this.say(failure), false);
    await this.reload();
  }

  categoryLabel(category: Category): string {
    return this.text(category);
  }

  // --- clearing ---------------------------------------------------------------------------

  /** Asks before clearing, with the number that will really go: every entry of the category
   *  but its favourites, whatever the search shows (the list on screen may be a part). */
  async openClear(): Promise<void> {
    const scope = this.filter.value;
    if (scope === 'fav') return;
    let count: number;
    try {
      const counts = await this.bridge.invoke<Counts>('get_counts');
      // Favourites come first in a list: the category's are among its first `fav` entries.
      const favorites =
        counts.fav === 0
          ? []
          : await this.bridge.invoke<ItemView[]>('list_items', { filter: scope, query: '', limit: counts.fav });
      count = counts[scope] - favorites.filter((item) => item.isFavorite).length;
      this.counts.value = counts;
    } catch (failure) {
      this.showToast(this.say(failure), false);
      return;
    }
    if (this.filter.value !== scope) return;
    this.pendingClear.value = { scope, name: this.categoryLabel(scope), count };
  }

  cancelClear(): void {
    this.pendingClear.value = null;
  }

  async confirmClear(): Promise<void> {
    const pending = this.pendingClear.value;
    if (!pending) return;
    this.pendingClear.value = null;
    try {
      await this.bridge.invoke('clear_history', { filter: pending.scope });
    } catch (failure) {
      await this.reportFailure(failure);
      return;
    }
    await this.reload();
  }

  // --- card actions -----------------------------------------------------------------------

  select(index: number): void {
    this.selectedIndex.value = index;
  }

  /** Every pointer move on the page, before the card under it hears of it. */
  notePointer(x: number, y: number): void {
    const last = this.lastPointer;
    // The first event after the window came up is where the pointer rests (mapping a window
    // reports the pointer), not a move.
    this.pointerMoved = last !== null && (last.x !== x || last.y !== y);
    this.lastPointer = { x, y };
  }

  /** The pointer over a card selects it only when it really moved there: a list scrolled by
   *  the keyboard under a resting pointer keeps the keyboard's choice. */
  hoverCard(index: number, buttons: number): void {
    if (buttons === 0 && this.pointerMoved) this.select(index);
  }

  /** Copies the entry back to the clipboard; the toast says whether that worked. */
  async copy(item: ItemView): Promise<void> {
    try {
      await this.bridge.invoke('copy_item', { id: item.id });
    } catch (failure) {
      this.showToast(this.say(failure), false);
      return;
    }
    this.showToast(this.text('copied'));
  }

  /** Pastes into the window the user came from; a paste that could not arrive is said. */
  async paste(item: ItemView): Promise<void> {
    try {
      await this.bridge.invoke('paste_item', { id: item.id });
    } catch (failure) {
      this.showToast(this.say(failure), false);
    }
  }

  async toggleFavorite(item: ItemView): Promise<void> {
    let favorite: boolean;
    try {
      favorite = await this.bridge.invoke<boolean>('toggle_favorite', { id: item.id });
    } catch (failure) {
      await this.reportFailure(failure);
      return;
    }
    if (this.filter.value === 'fav' && !favorite) {
      await this.reload();
      this.focusAfterRemoval();
      return;
    }
    this.items.value = this.items.value.map((entry) =>
      entry.id === item.id ? { ...entry, isFavorite: favorite } : entry,
    );
    await this.refreshCounts();
  }

  async deleteItem(item: ItemView): Promise<void> {
    const wasPinned = item.id === this.pinnedId.value;
    try {
      await this.bridge.invoke('delete_item', { id: item.id });
    } catch (failure) {
      await this.reportFailure(failure);
      return;
    }
    if (wasPinned) {
      this.pinnedId.value = null;
      this.bridge.invoke('set_pinned', { id: null }).catch(() => {});
    }
    this.showToast(this.text('deleted'));
    await this.reload();
    this.focusAfterRemoval();
  }

  async togglePin(item: ItemView): Promise<void> {
    const target = item.id === this.pinnedId.value ? null : item.id;
    this.contextMenu.value = null;
    try {
      await this.bridge.invoke('set_pinned', { id: target });
    } catch (failure) {
      await this.reportFailure(failure);
      return;
    }
    this.pinnedId.value = target;
  }

  openContextMenu(x: number, y: number, item: ItemView, keyboard = false): void {
    this.contextMenu.value = { x, y, item, keyboard };
  }

  closeContextMenu(): void {
    this.contextMenu.value = null;
  }

  // --- settings ---------------------------------------------------------------------------

  /** A choice shown at once, then stored by `command`; shown as it was when that fails. */
  private async showThenStore<T>(
    show: (value: T) => void,
    before: T,
    next: T,
    command: string,
    args: Record<string, unknown>,
  ): Promise<void> {
    show(next);
    try {
      await this.bridge.invoke(command, args);
    } catch (failure) {
      show(before);
      await this.reportFailure(failure);
    }
  }

  /** Switches every text at once. */
  changeLanguage(code: string): Promise<void> {
    const show = (language: string) => (this.language.value = language);
    return this.showThenStore(show, this.language.value, code, 'set_language', { language: code });
  }

  changeLook(choice: LookChoice): Promise<void> {
    const show = ({ colorScheme, highContrast }: LookChoice) =>
      batch(() => {
        this.colorScheme.value = colorScheme;
        this.highContrast.value = highContrast;
      });
    const before = { colorScheme: this.colorScheme.value, highContrast: this.highContrast.value };
    return this.showThenStore(show, before, choice, 'set_look', { ...choice });
  }

  /** One step larger or smaller, or back to the normal size; the window redraws the page at
   *  the size stored. */
  async changeZoom(step: 1 | -1 | 0): Promise<void> {
    const before = this.zoom.value;
    const next = step === 0 ? NORMAL_ZOOM : steppedZoom(before, step);
    if (next === before) return;
    await this.showThenStore((zoom: number) => (this.zoom.value = zoom), before, next, 'set_zoom', { zoom: next });
  }

  // --- keyboard ---------------------------------------------------------------------------

  /** The window's key handler; returns whether the key's default action was cancelled. */
  handleKey(press: KeyPress, where: KeyWhere = { focus: 'none', textSelected: false }): boolean {
    const decision = decideKey(
      {
        menuOpen: this.contextMenu.value !== null,
        clearOpen: this.pendingClear.value !== null,
        view: this.view.value,
        itemCount: this.items.value.length,
        selectedIndex: this.selectedIndex.value,
        ...where,
      },
      press,
    );
    if (decision.closeMenu) this.contextMenu.value = null;
    const { action } = decision;
    switch (action.kind) {
      case 'cancelClear':
        this.cancelClear();
        break;
      case 'confirmClear':
        void this.confirmClear();
        break;
      case 'showList':
        // Back in the list, typing goes to the search box again.
        this.searchFocusOnList = true;
        this.view.value = 'list';
        break;
      case 'hide':
        this.bridge.hideWindow();
        break;
      case 'select':
        this.keyboardScroll = true;
        this.selectedIndex.value = action.index;
        break;
      case 'paste':
        void this.paste(this.items.value[action.index]);
        break;
      case 'copy':
        void this.copy(this.items.value[action.index]);
        break;
      case 'toggleFavorite':
        void this.toggleFavorite(this.items.value[action.index]);
        break;
      case 'delete':
        void this.deleteItem(this.items.value[action.index]);
        break;
      case 'openMenu': {
        const at = this.locateCard(action.index) ?? { x: 0, y: 0 };
        this.openContextMenu(at.x, at.y, this.items.value[action.index], true);
        break;
      }
      case 'focusSearch':
        this.focusSearch();
        break;
      case 'zoom':
        void this.changeZoom(action.step);
        break;
      case 'none':
        break;
    }
    return decision.preventDefault;
  }
}

