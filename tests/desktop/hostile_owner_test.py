"""Other programs that misbehave as the clipboard's owner cannot stop the program, hold it up
or fill its memory: it stays responsive and bounded, and records the next normal copy."""

import json
import struct
import subprocess
import time
import unittest

from desktop import HOSTILE_OWNER, PROGRAM, Desktop, wait_for

MIB = 1 << 20


def bmp_bomb(width=20000, height=20000, size=1080):
    """A small BMP file whose header claims a picture of `width` x `height`."""
    header = struct.pack("<2sIHHI", b"BM", size, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, 0, 2835, 2835, 0, 0)
    return header + info + bytes(size - len(header) - len(info))


class HostileOwnerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop().__enter__()
        # Present before the program starts: start-up must not wait for it.
        cls.silent = cls.start_owner("silent")
        cls.program = cls.desktop.start([PROGRAM], stderr=subprocess.DEVNULL)
        cls.copies = 0
        # "show" needs the running program (a listing alone is read from the file).
        wait_for(lambda: cls.desktop.run([PROGRAM, "show"]).returncode == 0, timeout=15,
                 what="the program, with a silent owner present")

    @classmethod
    def tearDownClass(cls):
        cls.desktop.__exit__(None, None, None)

    @classmethod
    def start_owner(cls, mode):
        owner = cls.desktop.start([HOSTILE_OWNER, mode], stdout=subprocess.PIPE, text=True)
        assert owner.stdout.readline().strip() == "ready"
        return owner

    def listed(self):
        result = self.desktop.run([PROGRAM, "list", "--json"], text=True, timeout=30)
        return json.loads(result.stdout) if result.returncode == 0 else None

    def resident_mib(self):
        with open(f"/proc/{self.program.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
        return 0

    def assert_still_well(self, case):
        """Answers at once, stays bounded, and records a normal copy made now."""
        self.assertIsNone(self.program.poll())
        started = time.monotonic()
        self.assertIsNotNone(self.listed(), f"no answer after {case}")
        self.assertLess(time.monotonic() - started, 5, f"slow answer after {case}")
        self.assertLess(self.resident_mib(), 400, f"memory after {case}")
        type(self).copies += 1
        words = f"normal copy {self.copies} after {case}"
        self.desktop.xclip_in(words)
        wait_for(lambda: any(item["textContent"] == words for item in self.listed() or []),
                 timeout=8, what=f"the copy after {case}")

    def test_a_slow_owner_that_answers_is_recorded(self):
        # Each answer 2.5 s late, as a picture encoded on request on a busy machine: past the
        # 1.5 s silence limit, which once gave it up at every try.
        owner = self.desktop.start([HOSTILE_OWNER, "slow", "2500", "slow but alive"],
                                   stdout=subprocess.PIPE, text=True)
        self.assertEqual(owner.stdout.readline().strip(), "ready")
        wait_for(lambda: any(item["textContent"] == "slow but alive" for item in self.listed() or []),
                 timeout=60, interval=0.5, what="the slow owner's copy")
        self.assert_still_well("a slow owner")

    def test_misbehaving_owners(self):
        self.assert_still_well("a silent owner at start-up")
        for mode in ("silent", "targets-only", "incr-stall", "incr-endless"):
            with self.subTest(mode):
                self.start_owner(mode)
                time.sleep(2.5)  # a few watcher cycles with it
                self.assert_still_well(mode)

    def test_content_beyond_the_caps_or_malformed(self):
        cases = {
            "a 40 MiB text": {"UTF8_STRING": b"y" * (40 * MIB)},
            "a broken PNG": {"image/png": b"\x89PNG\r\n\x1a\n" + b"\x00" * 64},
            "a BMP claiming 20000 x 20000": {"image/bmp": bmp_bomb()},
            "odd file lists": {"text/uri-list": "file://\r\nfile:///%\r\nhttp://x/y\r\n"
                                                + "file:///" + "a" * 70000 + "\r\n",
                               "x-special/gnome-copied-files": "cut\n\n\x00file:///etc"},
        }
        for case, targets in cases.items():
            with self.subTest(case):
                before = len(self.listed())
                self.desktop.offer(targets)
                time.sleep(2)
                self.assertEqual(len(self.listed()), before, f"{case} was recorded")
                self.assert_still_well(case)


if __name__ == "__main__":
    unittest.main()
