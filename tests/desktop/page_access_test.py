"""The page as a screen reader hears it, in the real program: the list is a list box whose
options name their entries, the search box points at the entry Enter would paste, the
document speaks the chosen language, and messages go through one live region that was there
before them."""

import time
import unittest

from desktop import Desktop, WebDriver, wait_for
from page_helpers import Page, write_history
from page_list_test import seeded_history


class PageAccessTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        records, pictures = seeded_history(int(time.time() * 1000))
        write_history(self.desktop, records, pictures)
        self.driver = WebDriver(self.desktop)
        self.addCleanup(self.driver.close)
        self.page = Page(self.driver)
        self.page.wait_cards([7, 8, 6, 5, 4, 1, 2, 3])

    def selected(self):
        return self.page.js("""const box = document.querySelector('[data-role=search]');
            const id = box.getAttribute('aria-activedescendant');
            const option = id && document.getElementById(id);
            return option ? [option.dataset.id, option.getAttribute('aria-selected'),
                             option.getAttribute('aria-label')] : null;""")

    def test_the_list_is_a_list_box_whose_selected_option_the_search_box_names(self):
        self.assertEqual(self.page.attribute("[data-role=list]", "role"), "listbox")
        self.assertEqual(self.page.attribute("[data-role=list]", "aria-label"), "Clipboard history")
        self.assertEqual(self.page.attribute("[data-role=search]", "role"), "combobox")
        self.assertEqual(self.page.attribute("[data-role=search]", "aria-controls"), "history-list")
        self.assertEqual(self.page.count("[role=listbox] > [role=option]"), 8)
        self.assertEqual(self.page.count("[role=option][aria-selected=true]"), 1)
        self.assertEqual(self.selected(), ["7", "true", "Text, favourite snippet, " +
                                           self.page.text('[data-id="7"] [data-role=age]')])
        self.page.click("[data-role=search]")
        self.page.key("ArrowDown")
        wait_for(lambda: (self.selected() or [None])[0] == "8", what="the selection to move")
        self.assertEqual(self.page.attribute('[data-id="7"]', "aria-selected"), "false")
        # A picture is named by its size, in the card and in its image's text.
        self.assertTrue(self.page.attribute('[data-id="4"]', "aria-label").startswith("Image, Image 64 × 40, "))
        self.assertEqual(self.page.attribute('[data-id="4"] img', "alt"), "Image 64 × 40")
        # The menu says which entry it acts on.
        self.page.right_click('[role=option][data-id="8"]')
        self.assertEqual(self.page.attribute("[data-role=context-menu]", "aria-label"), "中文内容 测试")

    def test_the_document_speaks_the_chosen_language_and_messages_are_announced(self):
        self.assertEqual(self.page.js("return document.documentElement.lang"), "en")
        # The live region is there, empty, before anything is said into it.
        self.assertEqual(self.page.attribute("[data-role=announcer]", "aria-live"), "polite")
        self.assertEqual(self.page.text("[data-role=announcer]"), "")
        self.page.click('[role=option][data-id="8"]')
        self.page.wait_text("[data-role=announcer] [data-role=toast]", "Copied")

        self.page.click("[data-role=settings]")
        self.assertEqual(self.page.attribute("[data-role=language]", "aria-label"), "Language")
        self.assertEqual(self.page.attribute("[data-editor=main] [data-role=modifiers]", "aria-label"),
                         "Wake / hide shortcut: " +
                         self.page.attribute("[data-editor=main] [data-role=modifiers]", "placeholder"))
        self.page.click("[data-role=language] option[value=de]")
        wait_for(lambda: self.page.js("return document.documentElement.lang") == "de",
                 what="the document's language to follow")
        self.assertEqual(self.page.attribute("[data-role=language]", "aria-label"), "Sprache")


if __name__ == "__main__":
    unittest.main()
