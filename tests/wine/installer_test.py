"""The Windows installer under Wine, silent as an administrator would run it: a per-user
install with its Start-menu entry and start at login, the program runs from there, and the
uninstaller takes everything away but the history."""
import json
import shutil
import subprocess
import unittest
import zipfile

from program_test import BUILD, RUN, STATE, run, wait_for, record

INSTALLER = next(BUILD.glob("nimbrel-*-setup.exe"), None)
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.corvalent.app"


def registry_value(key, name):
    answer = run("reg", "query", key, "/v", name)
    return answer.stdout if answer.returncode == 0 else None


@unittest.skipIf(INSTALLER is None, "no installer: the WebView2 SDK was not restored")
class WindowsInstaller(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        subprocess.run([RUN, "--start"], check=True, stdin=subprocess.DEVNULL)
        user = next((STATE / "prefix" / "drive_c" / "users").glob("*/AppData"))
        cls.programs = user / "Local" / "Programs" / "Nimbrel"
        cls.start_menu = user / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs"
        cls.history = user / "Roaming" / "com.corvalent.app"

    def test_install_run_and_uninstall_keeping_the_history(self):
        shutil.rmtree(self.history, ignore_errors=True)
        self.history.mkdir(parents=True)
        (self.history / "clipboard.json").write_text(json.dumps([record(1, "text", "mine", 1000)]))

        self.assertEqual(run(str(INSTALLER), "/S", "/LOGIN", timeout=120).returncode, 0)
        self.assertEqual(sorted(p.name for p in self.programs.iterdir()),
                         ["WebView2Loader.dll", "nimbrel.com", "nimbrel.exe", "uninstall.exe"])
        self.assertTrue((self.start_menu / "Nimbrel.lnk").exists())
        self.assertIn("nimbrel.exe\" --hidden", registry_value(RUN_KEY, "Nimbrel") or "")
        self.assertIn("uninstall.exe", registry_value(UNINSTALL_KEY, "UninstallString") or "")
        # Where Windows shows a program's description, the uninstaller's fits what it does.
        uninstaller = (self.programs / "uninstall.exe").read_bytes()
        self.assertIn("Installs and removes Nimbrel".encode("utf-16-le"), uninstaller)

        # Installed again without /LOGIN, as an update would be: the start at login stays.
        self.assertEqual(run(str(INSTALLER), "/S", timeout=120).returncode, 0)
        self.assertIn("nimbrel.exe\" --hidden", registry_value(RUN_KEY, "Nimbrel") or "")

        installed = run(str(self.programs / "nimbrel.exe"), "--version")
        self.assertEqual(installed.stdout.strip(), "Nimbrel " + INSTALLER.name.split("-")[1])
        listed = run(str(self.programs / "nimbrel.com"), "list")
        self.assertEqual(listed.stdout, "1\ttext\tmine\n")
        # The program's temporary folder, where Windows keeps the user's temporary files.
        temp = run("cmd", "/c", "echo %TEMP%").stdout.strip()
        temporary = STATE / "prefix" / "drive_c" / temp[3:].replace("\\", "/") / "com.corvalent.app"
        temporary.mkdir(parents=True, exist_ok=True)

        # The uninstaller runs from a copy of itself, in the background.
        self.assertEqual(run(str(self.programs / "uninstall.exe"), "/S").returncode, 0)
        self.assertTrue(wait_for(lambda: not self.programs.exists(), 60), "the program stayed")
        self.assertFalse((self.start_menu / "Nimbrel.lnk").exists())
        self.assertIsNone(registry_value(RUN_KEY, "Nimbrel"))
        self.assertIsNone(registry_value(UNINSTALL_KEY, "UninstallString"))
        self.assertFalse(temporary.exists())
        self.assertEqual(json.loads((self.history / "clipboard.json").read_text())[0]["id"], 1)

    def test_the_zip_carries_the_loader_and_the_console_twin_beside_the_program(self):
        files = next(BUILD.glob("nimbrel-*-windows-x64.zip"))
        with zipfile.ZipFile(files) as archive:
            self.assertEqual(sorted(archive.namelist()),
                             ["WebView2Loader.dll", "nimbrel.com", "nimbrel.exe"])


if __name__ == "__main__":
    unittest.main()
