"""The page by keyboard and with faults, in the real program: the clear dialog keeps the focus,
Enter on a control does that control's work only, a resting pointer never steals the keyboard's
choice, the menu and Ctrl+C from the keyboard, named icon buttons, and refused changes said."""

import os
import time
import unittest

from desktop import Desktop, WebDriver, wait_for
from page_helpers import Page, record, write_history

MIN = 60_000


class PageKeyboardTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        now = int(time.time() * 1000)
        # 30 texts, newest first by id: enough for the list to scroll.
        write_history(self.desktop, [record(id, "text", f"entry number {id}", now - (31 - id) * MIN)
                                     for id in range(1, 31)])
        self.driver = WebDriver(self.desktop)
        self.addCleanup(self.driver.close)
        self.page = Page(self.driver)
        self.page.wait_cards(list(range(30, 0, -1)))

    def selected(self):
        return int(self.page.js("return document.querySelector('[role=option].selected').dataset.id"))

    def window_visible(self):
        return bool(self.desktop.visible_windows("^Nimbrel$"))

    def test_the_clear_dialog_holds_the_focus_and_enter_presses_the_focused_button(self):
        self.page.click("[data-category=text]")
        self.page.click("[data-role=clear]")
        wait_for(lambda: self.page.focused() == "clear-confirm", what="the focus on Clear")
        self.page.key("Tab")
        self.assertEqual(self.page.focused(), "clear-cancel")
        self.page.key("Tab")
        self.assertEqual(self.page.focused(), "clear-confirm")  # never the cards behind it
        self.page.key("Tab", shift=True)
        self.assertEqual(self.page.focused(), "clear-cancel")
        self.page.key("Enter")
        wait_for(lambda: not self.page.exists("[data-role=clear-dialog]"), what="the dialog closed")
        time.sleep(0.3)
        self.assertEqual(len(self.driver.ok("list_items")), 30)  # Cancel cancelled
        self.assertEqual(self.page.focused(), "clear")  # back where it was
        self.page.key("Enter")  # the focused clear button opens it again; Enter clears
        wait_for(lambda: self.page.focused() == "clear-confirm", what="the focus on Clear")
        self.page.key("Enter")
        self.page.wait_cards([])

    def test_star_and_delete_by_key_and_the_focus_never_lost(self):
        # Real key presses, from the search box that steers the list.
        self.page.click("[data-role=search]")
        self.desktop.xdotool("key", "Down", "Down")
        wait_for(lambda: self.selected() == 28, what="the third entry selected")
        self.desktop.xdotool("key", "ctrl+d")
        wait_for(lambda: self.page.attribute('[data-id="28"] [data-role=star]', "aria-pressed") == "true",
                 what="the entry starred")
        self.desktop.xdotool("key", "shift+Delete")
        self.page.wait_cards([30, 29] + list(range(27, 0, -1)))
        self.assertEqual(self.selected(), 27)
        self.assertEqual(self.page.focused(), "search")

        # The list itself takes the focus (Tab reaches it after the sidebar) and its keys are the
        # same; when the focused list goes with its last entry, the focus goes to the search box.
        self.desktop.xdotool("type", "number 27")
        self.page.wait_cards([27])
        self.page.js("document.querySelector('[role=listbox]').focus()")
        self.assertEqual(self.page.js("return document.querySelector('[role=listbox]').tabIndex"), 0)
        self.desktop.xdotool("key", "shift+Delete")
        self.page.wait_cards([])
        wait_for(lambda: self.page.focused() == "search", what="the focus back in the search box")
        self.desktop.xdotool("key", "ctrl+a", "BackSpace")
        self.page.wait_cards([30, 29] + list(range(26, 0, -1)))

        # Leaving the settings by Escape: typing goes to the search box again.
        self.page.click("[data-role=settings]")
        self.desktop.xdotool("key", "Escape")
        wait_for(lambda: self.page.focused() == "search", what="the focus in the search box")
        self.desktop.xdotool("type", "number 9")
        self.page.wait_cards([9])

    def test_ctrl_plus_minus_and_zero_size_the_page_and_its_window_and_the_size_is_kept(self):
        (window,) = self.desktop.visible_windows("^Nimbrel$")
        def size():
            geometry = dict(line.strip().split(": ", 1) for line in self.desktop.xdotool(
                "getwindowgeometry", window.decode()).stdout.decode().splitlines()[1:])
            return tuple(int(n) for n in geometry["Geometry"].split("x"))
        zoom = lambda: self.driver.ok("get_settings")["zoom"]
        before = size()
        self.page.click("[data-role=search]")
        self.desktop.xdotool("key", "ctrl+plus", "ctrl+plus")
        wait_for(lambda: zoom() == 125, what="the larger size kept")
        # The window grows with the page, which keeps its room (in its own, larger pixels).
        wait_for(lambda: size() == (950, 725), what=f"the window grown (is {size()}, was {before})")
        wait_for(lambda: self.page.js("return innerWidth") == 760, what="the page's room kept")
        self.desktop.xdotool("key", "ctrl+minus")
        wait_for(lambda: zoom() == 110, what="a step smaller")
        self.desktop.xdotool("key", "ctrl+0")
        wait_for(lambda: zoom() == 100 and size() == before, what="the normal size")

    def test_the_selected_entry_stays_in_view_when_a_search_is_cleared(self):
        self.page.click("[data-role=search]")
        self.desktop.xdotool("type", "number 3")
        self.page.wait_cards([30, 3])
        self.desktop.xdotool("key", "Down")
        wait_for(lambda: self.selected() == 3, what="the last match selected")
        self.desktop.xdotool("key", "ctrl+a", "BackSpace")
        self.page.wait_cards(list(range(30, 0, -1)))
        self.assertEqual(self.selected(), 3)
        wait_for(lambda: self.page.js("""const card = document.querySelector('[data-id="3"]');
            const view = document.querySelector('[data-role=list-scroller]').getBoundingClientRect();
            const box = card.getBoundingClientRect();
            return box.top >= view.top && box.bottom <= view.bottom;"""), what="the selected card in view")

    def test_enter_on_a_focused_control_does_only_that_controls_work(self):
        self.page.js("document.querySelector('[data-category=link]').focus()")
        self.page.key("Enter")
        self.page.wait_cards([])
        time.sleep(0.5)
        self.assertTrue(self.window_visible())  # nothing was pasted, the window stays

    def test_a_resting_pointer_never_steals_the_keyboards_choice(self):
        # The real pointer rests over the list while the real keyboard moves the selection: the
        # list scrolls new cards under the pointer, and the web view reports pointer events
        # for them without any movement.
        (window,) = self.desktop.visible_windows("^Nimbrel$")
        x, y = self.page.js("const r = document.querySelector('[role=option][data-id=\"29\"]').getBoundingClientRect();"
                            "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]")
        # Moved there as a hand does, in more than one step: the first report after the window
        # came up is where the pointer rests, and chooses nothing.
        self.desktop.xdotool("mousemove", "--window", window, str(x), str(y - 6))
        self.desktop.xdotool("mousemove", "--window", window, str(x), str(y))
        wait_for(lambda: self.selected() == 29, what="the card under the pointer selected")
        self.desktop.xdotool("windowfocus", "--sync", window)
        for step in range(1, 13):
            self.desktop.xdotool("key", "Down")
            wait_for(lambda: self.selected() == 29 - step, what=f"the card {29 - step} selected")
            time.sleep(0.15)  # the web view's pointer events for the scrolled list
            self.assertEqual(self.selected(), 29 - step)
        # A capture arriving meanwhile does not move the highlight to another entry.
        self.desktop.xclip_in("a new capture")
        self.page.wait_cards([31, *range(30, 0, -1)])
        self.assertEqual(self.selected(), 17)

    def test_menu_and_copy_from_the_keyboard(self):
        self.page.key("ArrowDown")
        self.page.key("F10", shift=True)
        wait_for(lambda: self.page.focused() == "menu-pin", what="the menu's first entry focused")
        self.page.key("ArrowDown")
        self.assertEqual(self.page.focused(), "menu-favorite")
        self.page.key("ArrowDown")
        self.assertEqual(self.page.focused(), "menu-delete")
        self.page.key("ArrowDown")
        self.assertEqual(self.page.focused(), "menu-pin")
        self.page.key("Enter")
        wait_for(lambda: self.page.exists('[role=option][data-id="29"] [data-role=pin-badge]'), what="the pin")
        self.assertFalse(self.page.exists("[data-role=context-menu]"))
        self.assertEqual(self.driver.ok("get_settings")["pinnedId"], 29)
        self.page.key("c", ctrl=True)
        self.page.wait_text("[data-role=toast]", "Copied")
        wait_for(lambda: self.desktop.xclip_out() == b"entry number 29", what="the clipboard")
        self.assertTrue(self.window_visible())

    def test_typing_after_the_hotkey_goes_to_the_search_box(self):
        self.page.key("Escape")
        wait_for(lambda: not self.window_visible(), what="the window hidden")
        self.page.js("document.activeElement.blur()")
        self.desktop.xdotool("key", "alt+v")
        wait_for(self.window_visible, what="the window shown")
        wait_for(lambda: self.page.focused() == "search", what="the focus in the search box")
        for letter in "number 7":
            self.page.key(letter)
        self.page.wait_cards([7])

    def test_icon_buttons_are_named_in_the_language_and_the_trash_shows_on_the_selected_card(self):
        card = '[role=option][data-id="30"]'
        names = lambda: [self.page.attribute(f"{card} [data-role=star]", "aria-label"),
                         self.page.attribute(f"{card} [data-role=trash]", "aria-label"),
                         self.page.attribute("[data-role=hide]", "aria-label")]
        # Each card's buttons say which entry they act on.
        self.assertEqual(names(), ["Favorite: entry number 30", "Delete: entry number 30", "Hide window"])
        opacity = lambda c: self.page.js(f"return getComputedStyle(document.querySelector('{c} [data-role=trash]')).opacity")
        # The keyboard's entry shows its trash; the buttons themselves are the pointer's (the
        # keys and the menu do the same), out of the Tab order and of the option's name.
        wait_for(lambda: opacity(card) == "1", what="the selected card's trash to show")
        self.assertEqual(opacity('[role=option][data-id="29"]'), "0")
        self.page.js(f"document.querySelector('{card} [data-role=star]').focus()")
        self.page.key("Tab")
        self.assertNotIn(self.page.focused(), ("star", "trash"))
        self.page.click("[data-role=settings]")
        self.page.click("[data-role=language] option[value=de]")
        self.page.click("[data-category=all]")
        wait_for(lambda: names() == ["Favorit: entry number 30", "Löschen: entry number 30",
                                     "Fenster ausblenden"], what="German names")

    def test_refused_changes_are_said_and_the_screen_follows_the_program(self):
        os.mkdir(os.path.join(self.desktop.data_dir, "clipboard.json.tmp"))  # saves fail
        self.page.hover('[role=option][data-id="30"]')
        self.page.click('[role=option][data-id="30"] [data-role=trash]')
        self.page.wait_text("[data-role=toast]", "Is a directory")
        self.assertTrue(self.page.exists("[data-role=toast] .bg-rose-500"))
        # The program dropped the entry from its memory: the list shows that, not a stale card.
        self.page.wait_cards(list(range(29, 0, -1)))

        os.mkdir(os.path.join(self.desktop.data_dir, "settings.json.tmp"))
        self.page.click("[data-role=settings]")
        self.page.click("[data-role=language] option[value=fr]")
        self.page.wait_text("[data-role=toast]", "Is a directory")
        self.assertEqual(self.page.js("return document.querySelector('[data-role=language]').value"), "en")


if __name__ == "__main__":
    unittest.main()
