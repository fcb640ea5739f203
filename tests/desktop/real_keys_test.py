"""Quick uses of the window typed as a keyboard types them: key events through the X server
(xdotool's XTest), not WebDriver's, which reach the page without passing the window."""

import subprocess
import time
import unittest

from desktop import KEY_SINK, PROGRAM, Desktop, WebDriver, named_descendants, sink_paste, wait_for
from page_helpers import record, write_history


def started_sink(desktop):
    """Another program's window that prints what is pasted into it."""
    sink = desktop.start([KEY_SINK, "key sink"], stdout=subprocess.PIPE, text=True)
    ready = sink.stdout.readline().split()
    assert ready[0] == "ready", ready
    return sink, ready[1]


def pasted(sink):
    """The next text pasted into the sink, or what the sink saw instead."""
    text, seen = sink_paste(sink)
    return text if text is not None else f"nothing pasted; the sink saw {seen}"


class RealKeysTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)

    def window_visible(self, visible):
        wait_for(lambda: bool(self.desktop.visible_windows("^Nimbrel$")) == visible, timeout=20,
                 what="the window " + ("shown" if visible else "hidden"))

    def summon(self, *keys):
        """Alt+V from the window in front, then `keys` as soon as the window has the focus,
        before its page can have answered."""
        self.desktop.xdotool("key", "alt+v")
        wait_for(lambda: self.desktop.xdotool("getwindowfocus").stdout.strip()
                 in self.desktop.visible_windows("^Nimbrel$"), timeout=20, what="the window's focus")
        if keys:
            self.desktop.xdotool("key", *keys)

    def hide(self):
        subprocess.run([PROGRAM, "hide"], env=self.desktop.env, capture_output=True, timeout=20)
        self.window_visible(False)

    def history(self, *texts):
        """Entries with these texts, the first the newest."""
        now = int(time.time() * 1000)
        write_history(self.desktop, [record(id, "text", text, now - id * 60_000)
                                     for id, text in enumerate(texts, start=1)])

    def test_the_first_key_after_a_show_reaches_the_page(self):
        driver = WebDriver(self.desktop)
        self.addCleanup(driver.close)
        self.window_visible(True)
        search = lambda: driver.script("return document.querySelector('[data-role=search]').value")
        for _ in range(3):  # each hide and show unmaps and maps the window again
            self.desktop.xdotool("key", "Escape")
            self.window_visible(False)
            self.summon()
            time.sleep(1)
            self.desktop.xdotool("type", "abc")
            wait_for(lambda: search() == "abc", what="'abc' in the search box")
            self.desktop.xdotool("key", "ctrl+a", "BackSpace")
            wait_for(lambda: search() == "", what="the search box emptied")

    def test_keys_typed_at_once_act_on_the_list_of_this_showing(self):
        self.history("newest entry", "older entry", "oldest entry")
        program = self.desktop.start([PROGRAM], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window_visible(True)
        sink, window = started_sink(self.desktop)
        self.hide()
        # Alt+V, Down, Enter at once: the second entry, not the newest, and not nothing.
        self.desktop.xdotool("windowfocus", "--sync", window)
        self.summon("Down", "Return")
        self.assertEqual(pasted(sink), "older entry")
        self.window_visible(False)

        # A new copy after that paste: Alt+V, Enter pastes the new copy, not the pasted entry
        # the selection stood on before.
        self.desktop.xclip_in("a new copy")
        wait_for(lambda: "a new copy" in self.desktop.run([PROGRAM, "list"], text=True).stdout,
                 what="the capture")
        self.desktop.xdotool("windowfocus", "--sync", window)
        self.summon("Return")
        self.assertEqual(pasted(sink), "a new copy")

        # A pointer resting over another card as the window comes up chooses nothing.
        self.desktop.xdotool("windowfocus", "--sync", window)
        self.summon()
        (nimbrel,) = self.desktop.visible_windows("^Nimbrel$")
        geometry = dict(line.strip().split(": ", 1) for line in self.desktop.xdotool(
            "getwindowgeometry", nimbrel.decode()).stdout.decode().splitlines()[1:])
        left, top = (int(n) for n in geometry["Position"].split()[0].split(","))
        self.hide()
        self.desktop.xdotool("mousemove", str(left + 400), str(top + 330))
        self.desktop.xdotool("windowfocus", "--sync", window)
        self.summon()
        time.sleep(1)
        self.desktop.xdotool("key", "Return")
        self.assertEqual(pasted(sink), "a new copy")
        program.terminate()

    def test_keys_typed_while_a_let_go_page_comes_back_are_kept_for_its_list(self):
        self.history("newest entry", "older entry")
        self.desktop.env["NIMBREL_PAGE_RELEASE_SECONDS"] = "1"
        program = self.desktop.start([PROGRAM], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window_visible(True)
        sink, window = started_sink(self.desktop)
        self.hide()
        wait_for(lambda: not named_descendants(program.pid, "WebKitWebProces"), timeout=20,
                 what="the web process to end")
        self.desktop.xdotool("windowfocus", "--sync", window)
        self.summon("Down", "Return")
        self.assertEqual(pasted(sink), "older entry")
        program.terminate()


if __name__ == "__main__":
    unittest.main()
