"""A start-up that fails says why: on the error stream, and in a message box when there is a
display, since a program started from the menu or at login has no terminal."""

import os
import subprocess
import unittest

from desktop import PROGRAM, Desktop, wait_for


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
            self.assertIn("Nimbrel 启动失败: 无法连接图形显示（DISPLAY）", result.stderr)


if __name__ == "__main__":
    unittest.main()
