"""The tray where a panel shows status-notifier items (KDE, GNOME with the AppIndicator
extension): the item registers with the panel's watcher, a left click ("Activate") toggles the
window, and its menu offers the two entries, the second of which ends the program."""

import os
import select
import subprocess
import time
import unittest

from desktop import PROGRAM, SNI_WATCHER, Desktop, WebDriver, wait_for


def output_shows(stream, text, seconds=60):
    """Whether a child's output shows `text` within `seconds`."""
    seen = b""
    deadline = time.monotonic() + seconds
    while text not in seen and time.monotonic() < deadline:
        if select.select([stream], [], [], 1)[0]:
            chunk = os.read(stream.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
    return text in seen


class StatusNotifierTrayTest(unittest.TestCase):
    def test_left_click_toggles_and_the_menu_quits(self):
        with Desktop() as desktop:
            watcher = desktop.start([SNI_WATCHER], stdout=subprocess.PIPE, text=True)
            self.assertEqual(watcher.stdout.readline().strip(), "ready")
            driver = WebDriver(desktop)
            try:
                registered = watcher.stdout.readline().split()
                self.assertEqual(registered[0], "registered")
                service = registered[1]
                self.assertRegex(service, r"^org\.kde\.StatusNotifierItem-\d+-1$")

                def call(path, method, *arguments):
                    result = desktop.run(["gdbus", "call", "--session", "--dest", service,
                                          "--object-path", path, "--method", method, "--", *arguments],
                                         text=True)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    return result.stdout.strip()

                def item_property(name):
                    return call("/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                                "org.kde.StatusNotifierItem", name)

                self.assertEqual(item_property("Id"), "(<'main-tray'>,)")
                self.assertEqual(item_property("ItemIsMenu"), "(<false>,)")
                self.assertEqual(item_property("Menu"), "(<objectpath '/MenuBar'>,)")
                pixmap = item_property("IconPixmap")
                self.assertTrue(pixmap.startswith("(<[(64, 64, [byte"), pixmap[:60])

                visible = lambda: bool(desktop.visible_windows("^Nimbrel$"))
                wait_for(visible, what="the window")
                call("/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "0", "0")
                wait_for(lambda: not visible(), what="a left click to hide the window")
                call("/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "0", "0")
                wait_for(visible, what="a left click to show the window")

                # The menu speaks the page's language, and follows a change at once.
                layout = call("/MenuBar", "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]")
                self.assertIn("'Show / hide the window'", layout)
                self.assertIn("'Quit Nimbrel'", layout)
                monitor = desktop.start(["gdbus", "monitor", "--session", "--dest", service],
                                        stdout=subprocess.PIPE)
                self.assertTrue(output_shows(monitor.stdout, b"is owned by"))  # listening now
                driver.ok("set_language", {"language": "de"})
                self.assertTrue(output_shows(monitor.stdout, b"com.canonical.dbusmenu.LayoutUpdated"))
                layout = call("/MenuBar", "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]")
                self.assertIn("'Fenster zeigen / verbergen'", layout)
                self.assertIn("'Nimbrel beenden'", layout)
                call("/MenuBar", "com.canonical.dbusmenu.Event", "2", "clicked", "<0>", "0")
                wait_for(lambda: desktop.run([PROGRAM, "toggle"]).returncode == 1,
                         what="the program to end")
            finally:
                driver.close()


if __name__ == "__main__":
    unittest.main()
