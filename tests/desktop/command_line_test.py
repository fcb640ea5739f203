"""`nimbrel <command>` against the running program, for scripts and desktop shortcuts, and
what it says when the program does not run."""

import json
import os
import unittest

from desktop import PROGRAM, Desktop, WebDriver, wait_for
from page_helpers import record, write_history


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        write_history(self.desktop, [record(1, "text", "first words", 1000),
                                     record(2, "link", "https://example.org", 2000),
                                     record(3, "text", "kept", 3000, favorite=True)])

    def nimbrel(self, *arguments):
        result = self.desktop.run([PROGRAM, *arguments], text=True, timeout=30)
        return result.returncode, result.stdout, result.stderr

    def window_visible(self):
        return bool(self.desktop.visible_windows("^Nimbrel$"))

    def test_headless_program_records_and_answers_without_a_window(self):
        program = self.desktop.start([PROGRAM, "--headless"])
        wait_for(lambda: self.nimbrel("hide")[0] == 0, what="the headless program")
        # The watcher starts looking a moment after the program answers: what is on the
        # clipboard before then counts as already there, and so does the same text copied
        # again. So a new text is copied until one is kept.
        attempts = iter(range(1000))
        def copied():
            self.desktop.xclip_in(f"copied while headless {next(attempts)}".encode())
            return "copied while headless" in self.nimbrel("list")[1]
        wait_for(copied, interval=0.5, what="the copy in the history")
        # No window has the keyboard focus: the paste reaches nobody, and says so.
        entry = self.nimbrel("list")[1].split("\t")[0]
        status, _, error = self.nimbrel("paste", entry)
        self.assertEqual((status, error),
                         (1, "No window has the keyboard focus: nothing was pasted (the entry is on "
                             "the clipboard)\n"))
        self.assertEqual(self.nimbrel("show")[0], 0)
        # No window, and no web process behind one.
        self.assertFalse(self.window_visible())
        children = os.popen(f"pgrep -P {program.pid}").read().split()
        self.assertFalse([c for c in children
                          if "WebKit" in open(f"/proc/{c}/comm").read()], children)
        self.assertEqual(self.nimbrel("quit")[0], 0)
        program.wait(timeout=10)

    def test_commands_reach_the_running_program(self):
        driver = WebDriver(self.desktop)
        self.addCleanup(driver.close)
        wait_for(self.window_visible, what="the window")
        status, out, _ = self.nimbrel("list", "--json")
        self.assertEqual((status, json.loads(out)), (0, driver.ok("list_items")))
        self.assertEqual(self.nimbrel("list", "--category", "link"),
                         (0, "2\tlink\thttps://example.org\n", ""))
        self.assertEqual(self.nimbrel("list", "--search", "WORDS", "--limit", "1"),
                         (0, "1\ttext\tfirst words\n", ""))

        self.assertEqual(self.nimbrel("copy", "1"), (0, "", ""))
        self.assertEqual(self.desktop.xclip_out(), b"first words")
        # The program's words in English until the user chooses a language; then in that one.
        self.assertEqual(self.nimbrel("copy", "99"), (1, "", "Entry 99 does not exist\n"))
        driver.ok("set_language", {"language": "fr"})
        self.assertEqual(self.nimbrel("copy", "99"), (1, "", "L’entrée 99 n’existe pas\n"))
        driver.ok("set_language", {"language": "en"})

        self.assertEqual(self.nimbrel("hide"), (0, "", ""))
        wait_for(lambda: not self.window_visible(), what="the window hidden")
        self.assertEqual(self.nimbrel("toggle"), (0, "", ""))
        wait_for(self.window_visible, what="the window shown")

        # A mistyped category deletes nothing; a mistyped option starts nothing.
        self.assertEqual(self.nimbrel("clear", "--category", "images"),
                         (1, "", "nimbrel: unknown category: images (one of all, text, image, link, "
                                 "file, fav)\n"))
        self.assertEqual(len(driver.ok("list_items")), 3)
        self.assertEqual(self.nimbrel("-v"), (1, "", "nimbrel: unknown option: -v (nimbrel --help lists them)\n"))
        self.assertEqual(self.nimbrel("clear", "--category", "text"), (0, "1\n", ""))
        self.assertEqual([item["id"] for item in driver.ok("list_items")], [3, 2])
        self.assertEqual(self.nimbrel("frobnicate")[0:2], (1, ""))

        self.assertEqual(self.nimbrel("quit"), (0, "", ""))
        wait_for(lambda: self.nimbrel("toggle") == (1, "", "Nimbrel is not running\n"),
                 what="the program to end")

    def test_without_the_program_only_list_works_and_it_changes_nothing(self):
        store = os.path.join(self.desktop.data_dir, "clipboard.json")
        with open(store, "rb") as file:
            before = file.read()
        self.assertEqual(self.nimbrel("list"),
                         (0, "3\ttext *\tkept\n2\tlink\thttps://example.org\n1\ttext\tfirst words\n", ""))
        for command in (["toggle"], ["copy", "1"], ["clear"]):
            self.assertEqual(self.nimbrel(*command), (1, "", "Nimbrel is not running\n"), command)
        with open(store, "rb") as file:
            self.assertEqual(file.read(), before)
        self.assertEqual(self.desktop.visible_windows("^Nimbrel$"), [])

    def test_the_command_line_speaks_the_language_the_user_chose(self):
        write_history(self.desktop, [record(1, "text", "words", 1000),
                                     record(2, "image", None, 2000, image=(300, 200, lambda x, y: (0, 0, 0)))],
                      settings={"language": "de"})
        self.assertEqual(self.nimbrel("list"), (0, "2\timage\tBild 300×200\n1\ttext\twords\n", ""))
        self.assertEqual(self.nimbrel("copy", "1"), (1, "", "Nimbrel läuft nicht\n"))
        self.assertEqual(self.nimbrel("list", "--category", "images"),
                         (1, "", "nimbrel: unbekannte Kategorie: images (eine von all, text, image, "
                                 "link, file, fav)\n"))


if __name__ == "__main__":
    unittest.main()
