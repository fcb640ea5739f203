"""A window left hidden lets its page's web process go; showing it again brings the page back,
drawn as it was."""

import subprocess
import time
import unittest

from desktop import PROGRAM, Desktop, named_descendants, wait_for
from page_helpers import record, write_history


def window_pixels(desktop):
    """The window below its header (760 x 580): the search box's caret blinks, and stops
    blinking at its own time."""
    (window,) = desktop.visible_windows("^Nimbrel$")
    return desktop.run(["import", "-window", window, "-crop", "760x520+0+60", "-depth", "8",
                        "rgb:-"], text=False).stdout


def drawn_alike(first, second):
    """The same picture, but for antialiasing: the icons' and corners' edges come out a few
    shades apart from one drawing to the next, and a few pixels may differ more."""
    if len(first) != len(second):
        return False
    differing = {i // 3 for i, (a, b) in enumerate(zip(first, second)) if abs(a - b) > 24}
    return len(differing) <= 32


def settled_drawing(desktop):
    """The window once its page has finished drawing: three looks half a second apart alike (a
    busy machine can take seconds over the list and its fonts)."""
    looks = [window_pixels(desktop)]

    def settled():
        time.sleep(0.5)
        looks.append(window_pixels(desktop))
        return (len(looks) >= 3 and len(set(looks[-1])) > 2 and
                drawn_alike(looks[-3], looks[-1]) and drawn_alike(looks[-2], looks[-1]))
    wait_for(settled, timeout=30, interval=0, what="the page to finish drawing")
    return looks[-1]


class PageReleaseTest(unittest.TestCase):
    def test_a_long_hide_ends_the_web_process_and_showing_draws_the_page_again(self):
        with Desktop() as desktop:
            now = int(time.time() * 1000)
            write_history(desktop, [record(1, "text", "first entry", now - 2 * 3_600_000),
                                    record(2, "text", "second entry", now - 3_600_000)])
            desktop.env["NIMBREL_PAGE_RELEASE_SECONDS"] = "1"
            program = desktop.start([PROGRAM], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            web_processes = lambda: named_descendants(program.pid, "WebKitWebProces")
            wait_for(lambda: desktop.visible_windows("^Nimbrel$"), timeout=30, what="the window")
            drawn = settled_drawing(desktop)
            self.assertTrue(drawn and len(set(drawn)) > 2)
            self.assertTrue(web_processes())

            subprocess.run([PROGRAM, "hide"], env=desktop.env, capture_output=True, timeout=20)
            wait_for(lambda: not web_processes(), timeout=15, what="the web process to end")

            subprocess.run([PROGRAM, "show"], env=desktop.env, capture_output=True, timeout=20)
            wait_for(lambda: web_processes(), timeout=15, what="a new web process")
            wait_for(lambda: drawn_alike(window_pixels(desktop), drawn), timeout=15,
                     what="the page drawn as before")


if __name__ == "__main__":
    unittest.main()
