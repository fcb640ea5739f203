"""A start-up that fails says why: on the error stream, and in a message box when there is a
display, since a program started from the menu or at login has no terminal. A start-up that
works leaves OpenGL out of the program's own process, and only there."""

import os
import select
import subprocess
import time
import unittest

from desktop import PROGRAM, Desktop, WebDriver, named_descendants, wait_for


class StartupFailureTest(unittest.TestCase):
    def test_the_reason_is_shown_in_a_message_box_and_the_program_ends_with_status_1(self):
        with Desktop() as desktop:
            os.makedirs(os.path.join(desktop.data_dir, "clipboard.json"))  # a folder: unreadable
            program = desktop.start([PROGRAM], stderr=subprocess.PIPE, text=True)
            (box,) = wait_for(lambda: desktop.visible_windows("^Nimbrel$"), what="the message box")
            self.assertIsNone(program.poll())  # waiting for the user
            desktop.xdotool("windowfocus", "--sync", box)
            desktop.xdotool("key", "Return")  # OK has the focus
            self.assertEqual(program.wait(10), 1)
            self.assertEqual(program.stderr.read().strip(), "Is a directory")

    def test_without_a_display_it_says_so_and_ends_at_once(self):
        with Desktop() as desktop:
            env = dict(desktop.env)
            del env["DISPLAY"]
            result = subprocess.run([PROGRAM], env=env, capture_output=True, text=True, timeout=20)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr.splitlines(), [
                "Nimbrel 启动失败: 无法连接图形显示（DISPLAY）",
                "Nimbrel needs an X11 display: start it in an X11 session, or in a Wayland session "
                "with XWayland. DISPLAY is not set."])

    def test_without_a_tray_it_says_once_how_to_show_and_quit(self):
        with Desktop() as desktop:  # Xvfb alone: no tray of any kind
            program = desktop.start([PROGRAM], stderr=subprocess.PIPE, text=True)
            readable, _, _ = select.select([program.stderr], [], [], 15)
            self.assertTrue(readable, "nothing said about the missing tray")
            self.assertEqual(program.stderr.readline().strip(),
                             "Nimbrel: this desktop shows no tray icons. Alt+V (or `nimbrel toggle`) "
                             "shows and hides the window; `nimbrel quit` ends the program.")
            self.assertEqual(desktop.run([PROGRAM, "quit"]).returncode, 0)
            self.assertEqual(program.wait(10), 0)

    def test_help_and_version_answer_without_starting_anything(self):
        with Desktop() as desktop:
            for flags, first_line in ((["--version"], "Nimbrel 1.0.0"),
                                      (["--help"], "Usage: nimbrel [--hidden | --headless]"),
                                      (["-h"], "Usage: nimbrel [--hidden | --headless]")):
                result = desktop.run([PROGRAM, *flags], text=True, timeout=10)
                self.assertEqual((result.returncode, result.stdout.splitlines()[0], result.stderr),
                                 (0, first_line, ""), flags)
            self.assertFalse(os.path.exists(desktop.data_dir))  # no history was opened
            self.assertEqual(desktop.visible_windows("^Nimbrel$"), [])


class StartupTest(unittest.TestCase):
    def test_no_gl_driver_is_loaded_here_and_the_web_process_gets_the_environment_as_it_was(self):
        with Desktop() as desktop:
            program = desktop.start([PROGRAM], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            wait_for(lambda: desktop.visible_windows("^Nimbrel$"), timeout=30, what="the window")
            (web,) = wait_for(lambda: named_descendants(program.pid, "WebKitWebProces"),
                              timeout=30, what="the web process")
            time.sleep(2)  # the page drawn, which is when WebKit asks what the window can show
            with open(f"/proc/{program.pid}/maps") as maps:
                mapped = maps.read()
            self.assertNotIn("/dri/", mapped)
            self.assertNotIn("libLLVM", mapped)
            with open(f"/proc/{web}/environ", "rb") as environ:
                names = [pair.split(b"=")[0] for pair in environ.read().split(b"\0")]
            self.assertNotIn(b"GDK_GL", names)
            self.assertNotIn(b"__EGL_VENDOR_LIBRARY_FILENAMES", names)
            program.terminate()
            program.wait(10)

    def test_start_at_login_is_a_setting_and_starts_hidden_in_the_tray(self):
        with Desktop() as desktop:
            driver = WebDriver(desktop)
            try:
                wait_for(lambda: desktop.visible_windows("^Nimbrel$"), timeout=30, what="the window")
                entry = os.path.join(desktop.env["XDG_CONFIG_HOME"], "autostart",
                                     "com.corvalent.app.desktop")
                driver.script("document.querySelector('[data-role=settings]').click()")
                box = "document.querySelector('[data-role=start-at-login]')"
                wait_for(lambda: driver.script(f"return !!{box} && !{box}.disabled"), what="the box")
                self.assertFalse(driver.script(f"return {box}.checked"))
                driver.script(f"{box}.click()")
                wait_for(lambda: os.path.exists(entry), what="the autostart entry")
                with open(entry) as file:
                    self.assertIn(f'\nExec="{PROGRAM}" --hidden\n', file.read())
                self.assertTrue(driver.ok("get_autostart"))
                driver.script(f"{box}.click()")
                wait_for(lambda: not os.path.exists(entry), what="the entry removed")
                desktop.run([PROGRAM, "quit"])
            finally:
                driver.close()

            # Started as the entry starts it: recording and answering, without a window,
            # until Alt+V.
            desktop.start([PROGRAM, "--hidden"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: desktop.run([PROGRAM, "list"]).returncode == 0 and
                     desktop.run([PROGRAM, "hide"]).returncode == 0, timeout=30, what="the program")
            time.sleep(2)
            self.assertEqual(desktop.visible_windows("^Nimbrel$"), [])
            desktop.xdotool("key", "alt+v")
            wait_for(lambda: desktop.visible_windows("^Nimbrel$"), timeout=30, what="the window")
            self.assertEqual(desktop.run([PROGRAM, "quit"]).returncode, 0)


if __name__ == "__main__":
    unittest.main()
