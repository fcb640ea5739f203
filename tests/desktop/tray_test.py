"""The tray where a panel shows status-notifier items (KDE, GNOME with the AppIndicator
extension): the item registers with the panel's watcher, a left click ("Activate") toggles the
window, and its menu offers the two entries, the second of which ends the program."""

import subprocess
import unittest

from desktop import PROGRAM, SNI_WATCHER, Desktop, WebDriver, wait_for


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

                layout = call("/MenuBar", "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]")
                self.assertIn("'显示 / 隐藏 主窗口'", layout)
                self.assertIn("'退出 Nimbrel'", layout)
                call("/MenuBar", "com.canonical.dbusmenu.Event", "2", "clicked", "<0>", "0")
                wait_for(lambda: desktop.run([PROGRAM, "toggle"]).returncode == 1,
                         what="the program to end")
            finally:
                driver.close()


if __name__ == "__main__":
    unittest.main()
