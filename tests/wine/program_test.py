"""The Windows program under Wine, tried as a user would: it runs with --headless (everything
but the window), Wine shares the X clipboard with the test's display, so copies made with
xclip reach it, and its command line reaches it from a second start over its pipe."""
import json
import os
import pathlib
import shutil
import subprocess
import time
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "desktop"))
from page_helpers import record  # noqa: E402  (the history file's records, as on Linux)

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("NIMBREL_BUILD_DIR", ROOT / "build" / "windows"))
RUN = str(ROOT / "tools" / "wine-run.sh")
STATE = BUILD / "wine"
PROGRAM = str(BUILD / "nimbrel.exe")


def run(*args, timeout=60):
    return subprocess.run([RUN, *args], capture_output=True, text=True, timeout=timeout,
                          stdin=subprocess.DEVNULL)


def nimbrel(*args, timeout=60):
    return run(PROGRAM, *args, timeout=timeout)


def entries():
    answer = nimbrel("list", "--json")
    return json.loads(answer.stdout) if answer.returncode == 0 and answer.stdout else []


def wait_for(condition, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.3)
    return condition()


class WindowsProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        subprocess.run([RUN, "--start"], check=True, stdin=subprocess.DEVNULL)
        cls.env = dict(os.environ, DISPLAY=(STATE / "display").read_text().strip())
        # A fresh history in the private Wine prefix, with one entry pinned to Alt+1.
        users = STATE / "prefix" / "drive_c" / "users"
        for data in users.glob("*/AppData/Roaming/com.corvalent.app"):
            shutil.rmtree(data)
        roaming = next(users.glob("*/AppData/Roaming"))
        data = cls.data = roaming / "com.corvalent.app"
        data.mkdir()
        (data / "clipboard.json").write_text(json.dumps([record(1, "text", "pinned words", 1000)]))
        (data / "settings.json").write_text(json.dumps({"pinnedId": 1}))
        cls.program = subprocess.Popen([RUN, PROGRAM, "--headless"], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: nimbrel("hide").returncode == 0, 60):
            raise RuntimeError("nimbrel.exe --headless did not start under Wine")
        # The watcher starts looking a moment after the program answers: what is on the
        # clipboard before then counts as already there, and so does the same text copied
        # again. A new text, copied until one is kept, shows it is looking.
        attempts = iter(range(1000))
        def warmed_up():
            subprocess.run(["xclip", "-selection", "clipboard"],
                           input=f"warm-up {next(attempts)}".encode(),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=cls.env,
                           timeout=10)
            return any(e["textContent"].startswith("warm-up") for e in entries())
        if not wait_for(warmed_up, 60):
            raise RuntimeError("nimbrel.exe --headless records nothing")

    @classmethod
    def tearDownClass(cls):
        nimbrel("quit")
        try:
            cls.program.wait(timeout=20)
        except subprocess.TimeoutExpired:
            cls.program.kill()

    def xclip(self, *args, data=None):
        # xclip stays behind to serve what it copied: only a read's output is waited for.
        reading = "-o" in args
        return subprocess.run(["xclip", "-selection", "clipboard", *args], input=data,
                              stdout=subprocess.PIPE if reading else subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, env=self.env, timeout=10).stdout

    def find(self, kind, text=None):
        for entry in entries():
            if entry["kind"] == kind and (text is None or (entry["textContent"] or "").strip()
                                          == text):
                return entry
        return None

    def test_copies_of_each_kind_are_recorded_and_copied_back(self):
        self.xclip(data="Grüße aus Linux 🙂".encode())
        text = wait_for(lambda: self.find("text", "Grüße aus Linux 🙂"))
        self.assertTrue(text, entries())

        picture = pathlib.Path(self.id() + ".png")
        subprocess.run(["convert", "-size", "40x30", "xc:#3366cc", str(picture)], check=True)
        try:
            self.xclip("-t", "image/png", "-i", str(picture))
            image = wait_for(lambda: self.find("image"))
        finally:
            picture.unlink()
        self.assertTrue(image, entries())
        self.assertEqual((image["imgWidth"], image["imgHeight"]), (40, 30))

        self.xclip("-t", "text/uri-list", data=b"file:///tmp/report%202026.txt\n")
        files = wait_for(lambda: self.find("file"))
        self.assertTrue(files, entries())
        self.assertIn("report 2026.txt", files["textContent"])

        # Written to the history file as the Linux program writes the same captures: the same
        # fields, hashes and lower-cased search text, the picture hashed from its pixels.
        stored = {e["id"]: e for e in json.loads((self.data / "clipboard.json").read_text())}
        for entry, expected in ((text, record(0, "text", "Grüße aus Linux 🙂")),
                                (image, record(0, "image", image=(40, 30, lambda x, y: (
                                    0x33, 0x66, 0xCC))))):
            on_disk = dict(stored[entry["id"]])
            for key in ("id", "created_at", "updated_at", "last_used_at", "image_file",
                        "thumb_file"):
                on_disk.pop(key)
                expected.pop(key)
            self.assertEqual(on_disk, expected)

        # Back on the clipboard, for any X program to paste.
        self.assertEqual(nimbrel("copy", str(text["id"])).returncode, 0)
        self.assertEqual(wait_for(lambda: self.xclip("-o").decode() or None).strip(),
                         "Grüße aus Linux 🙂")

    def test_rich_text_from_an_x_program_keeps_its_html(self):
        # An X program offering text and HTML at once (Wine makes "HTML Format" of it).
        offer = ROOT / "build" / "release" / "nimbrel_clip_offer"
        if not offer.exists():
            self.skipTest("the Linux build's clipboard offer tool is not built")
        folder = pathlib.Path(self.data).parent
        (folder / "offer.txt").write_text("bold words")
        (folder / "offer.html").write_text("<b>bold</b> words")
        owner = subprocess.Popen([str(offer), f"UTF8_STRING={folder / 'offer.txt'}",
                                  f"text/html={folder / 'offer.html'}"], env=self.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            self.assertEqual(owner.stdout.readline().strip(), "ready")
            rich = wait_for(lambda: self.find("html", "bold words"))
        finally:
            owner.terminate()
            owner.wait(timeout=10)
        self.assertTrue(rich, entries())
        # Wine's own "HTML Format" block ends the fragment with a line break.
        self.assertEqual(rich["htmlContent"].rstrip("\n"), "<b>bold</b> words")

    def test_content_marked_private_by_its_owner_is_not_recorded(self):
        setter = str(BUILD / "nimbrel_set_clipboard.exe")
        for mark in ("ExcludeClipboardContentFromMonitorProcessing",
                     "CanIncludeInClipboardHistory"):
            self.assertEqual(run(setter, "hunter2 " + mark, mark).returncode, 0)
            time.sleep(1)
        self.xclip(data=b"an ordinary copy")
        self.assertTrue(wait_for(lambda: self.find("text", "an ordinary copy")), entries())
        self.assertFalse([e for e in entries() if "hunter2" in (e["textContent"] or "")])
        # The same program's copy without a mark is recorded: the marks made the difference.
        self.assertEqual(run(setter, "unmarked from Windows").returncode, 0)
        self.assertTrue(wait_for(lambda: self.find("text", "unmarked from Windows")), entries())

    def test_alt_1_pastes_the_pinned_entry_into_the_window_in_front(self):
        # The target takes the focus (Wine delivers hotkeys only to its own windows' desktop),
        # presses Alt+1 and prints what its text box received.
        target = run(str(BUILD / "nimbrel_paste_target.exe"), "alt+1", timeout=60)
        self.assertEqual((target.returncode, target.stdout), (0, "pinned words"))

    def test_second_start_hands_over_and_commands_answer(self):
        self.assertEqual(nimbrel(timeout=30).returncode, 0)
        self.assertEqual(nimbrel("show").returncode, 0)
        version = nimbrel("--version")
        self.assertRegex(version.stdout, r"^Nimbrel \d+\.\d+\.\d+")
        wrong = nimbrel("list", "--limit", "lots")
        self.assertEqual(wrong.returncode, 1)
        self.assertIn("--limit", wrong.stderr)

    def test_the_console_twin_asks_the_program_and_starts_it(self):
        console = str(BUILD / "nimbrel.com")
        self.assertRegex(run(console, "--version").stdout, r"^Nimbrel \d+\.\d+\.\d+")
        listed = run(console, "list", "--json")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(json.loads(listed.stdout), entries())
        wrong = run(console, "copy", "999999")
        self.assertEqual(wrong.returncode, 1)
        self.assertIn("999999", wrong.stderr)
        # No command: nimbrel.exe is started, and hands over to the running one.
        self.assertEqual(run(console, timeout=30).returncode, 0)


if __name__ == "__main__":
    unittest.main()
