"""The history's files when something is wrong with them: damaged bytes never stop a start,
and the user hears of damage and of saves that fail, in the page and on the error stream."""

import os
import shutil
import subprocess
import unittest

from desktop import PROGRAM, Desktop, WebDriver, wait_for


class DamagedFilesTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        os.makedirs(self.desktop.data_dir, exist_ok=True)
        self.store = os.path.join(self.desktop.data_dir, "clipboard.json")

    def notices(self, page):
        return page.script("return [...document.querySelectorAll('[data-notice]')]"
                           ".map((n) => [n.dataset.notice, n.textContent])")

    def test_one_bad_byte_starts_without_the_file_keeps_it_and_says_so(self):
        damaged = b'[{"id":1,"kind":"text","text_content":"caf\xe9"}]'
        for name in ("clipboard.json", "settings.json"):
            with open(os.path.join(self.desktop.data_dir, name), "wb") as file:
                file.write(damaged)
        program = self.desktop.start([PROGRAM, "--headless"], stderr=subprocess.PIPE, text=True)
        said = [program.stderr.readline().strip() for _ in range(2)]
        self.assertEqual(said[0], f"Nimbrel: {self.store} could not be read; the history started "
                         "empty. The file is kept: it is renamed clipboard.json.bad (or a numbered "
                         "copy) beside it at the first save.")
        self.assertTrue(said[1].startswith(
            f"Nimbrel: {os.path.join(self.desktop.data_dir, 'settings.json')} could not be read; "
            "the default settings are in force."), said[1])
        wait_for(lambda: self.desktop.run([PROGRAM, "list"]).returncode == 0, what="the program")
        self.desktop.xclip_in("the first copy after the damage")
        wait_for(lambda: os.path.exists(self.store + ".bad"), what="the damaged file set aside")
        with open(self.store + ".bad", "rb") as file:
            self.assertEqual(file.read(), damaged)
        self.desktop.run([PROGRAM, "quit"])
        program.wait(10)

    def test_a_history_that_cannot_be_saved_is_said_in_the_page_until_it_saves_again(self):
        page = WebDriver(self.desktop)
        self.addCleanup(page.close)
        wait_for(lambda: self.desktop.visible_windows("^Nimbrel$"), what="the window")
        # A folder where the save writes its temporary file: every save fails (as a full disk
        # or a read-only folder would, which root does not meet).
        blocker = self.store + ".tmp"
        os.makedirs(blocker)
        self.desktop.xclip_in("kept in memory only")
        wait_for(lambda: [code for code, _ in self.notices(page)] == ["unsaved"],
                 what="the notice of the failing save")
        ((_, text),) = self.notices(page)
        self.assertTrue(text.startswith(f"The history cannot be saved to {self.store}: "), text)
        self.assertEqual(page.ok("list_items")[0]["textContent"], "kept in memory only")
        # Saved again by the retry, without another copy.
        shutil.rmtree(blocker)
        wait_for(lambda: self.notices(page) == [], timeout=40, what="the notice gone")
        with open(self.store, encoding="utf-8") as file:
            self.assertIn("kept in memory only", file.read())


if __name__ == "__main__":
    unittest.main()
