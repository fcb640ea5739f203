"""The Windows program's window and tray under Wine, which has no WebView2 runtime: started
with its window it says so and ends with status 1; started --headless it puts its icon in
the notification area and quits from the icon's menu."""
import json
import shutil
import subprocess
import unittest

from program_test import BUILD, PROGRAM, RUN, STATE, nimbrel, run, wait_for, record

PROBE = str(BUILD / "nimbrel_shell_probe.exe")


def fresh_history():
    users = STATE / "prefix" / "drive_c" / "users"
    for data in users.glob("*/AppData/Roaming/com.corvalent.app"):
        shutil.rmtree(data)
    data = next(users.glob("*/AppData/Roaming")) / "com.corvalent.app"
    data.mkdir()
    (data / "clipboard.json").write_text(json.dumps([record(1, "text", "kept words", 1000)]))
    return data


class WindowsWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        subprocess.run([RUN, "--start"], check=True, stdin=subprocess.DEVNULL)

    def start(self, *args):
        program = subprocess.Popen([RUN, PROGRAM, *args], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: program.poll() is None and program.kill())
        return program

    def test_without_the_webview2_runtime_it_says_so_and_ends_with_status_1(self):
        data = fresh_history()
        before = {path.name: path.read_bytes() for path in data.iterdir()}
        program = self.start()

        # The reason waits in a message box until the user presses OK.
        self.assertTrue(wait_for(lambda: run(PROBE, "dismiss").returncode == 0, 60),
                        "no message box")
        _, err = program.communicate(timeout=60)
        self.assertEqual(program.returncode, 1, err)
        self.assertIn("WebView2", err)
        self.assertIn("https://go.microsoft.com/fwlink/p/?LinkId=2124703", err)
        # Nothing of the history was touched, nor was anything made beside it.
        self.assertEqual({path.name: path.read_bytes() for path in data.iterdir()}, before)

    def test_headless_it_puts_its_icon_up_and_quits_from_the_menu(self):
        fresh_history()
        program = self.start("--headless")
        self.assertTrue(wait_for(lambda: nimbrel("hide").returncode == 0, 60), "no answer")
        self.assertEqual(run(PROBE, "icon").returncode, 0, "no icon in the notification area")
        # A left click toggles the (absent) window and leaves the program running.
        self.assertEqual(run(PROBE, "click").returncode, 0)
        self.assertEqual(nimbrel("list").returncode, 0)
        self.assertEqual(run(PROBE, "quit").returncode, 0)
        program.communicate(timeout=30)
        self.assertEqual(program.returncode, 0)
        self.assertEqual(nimbrel("toggle").stderr.strip(), "Nimbrel is not running")


if __name__ == "__main__":
    unittest.main()
