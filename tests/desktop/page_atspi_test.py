"""The page as a screen reader reads it over the desktop's accessibility bus (AT-SPI): the
history is a list box, its selected item is named by what the card shows, and the selection
follows real arrow keys typed in the search box."""

import json
import os
import subprocess
import time
import unittest

from desktop import Desktop, WebDriver, wait_for
from page_helpers import Page, write_history
from page_list_test import seeded_history

TREE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_tree.py")


class PageAtspiTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        # The program speaks to the accessibility bus, as on a desktop with a screen reader.
        self.desktop.env.pop("NO_AT_BRIDGE", None)
        records, pictures = seeded_history(int(time.time() * 1000))
        write_history(self.desktop, records, pictures)
        self.driver = WebDriver(self.desktop)
        self.addCleanup(self.driver.close)
        self.page = Page(self.driver)
        self.page.wait_cards([7, 8, 6, 5, 4, 1, 2, 3])

    def tree(self):
        result = subprocess.run(["/usr/bin/python3", TREE, "nimbrel"], env=self.desktop.env,
                                capture_output=True, text=True, timeout=120, check=True)
        return json.loads(result.stdout) or []

    def selected_items(self):
        return [name for _, role, name, selected in self.tree() if role == "list item" and selected]

    def test_the_selected_entry_is_named_and_follows_the_arrow_keys(self):
        roles = {(role, name) for _, role, name, _ in self.tree()}
        self.assertIn(("list box", "Clipboard history"), roles)
        self.assertIn(("combo box", "Search clipboard…"), roles)
        age = self.page.text('[data-id="7"] [data-role=age]')
        wait_for(lambda: self.selected_items() == [f"Text {age} Favorite favourite snippet"],
                 what=f"the first entry selected and named (selected: {self.selected_items()})")
        self.page.click("[data-role=search]")
        self.desktop.xdotool("key", "Down", "Down", "Down", "Down")
        age = self.page.text('[data-id="4"] [data-role=age]')
        wait_for(lambda: self.selected_items() == [f"Image {age} Image 64 × 40"],
                 what=f"the picture selected and named once (selected: {self.selected_items()})")


if __name__ == "__main__":
    unittest.main()
