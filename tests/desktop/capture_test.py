"""What another program copies becomes history, once, with its kind, and the page hears of it."""

import os
import struct
import time
import unittest
import zlib

from desktop import Desktop, WebDriver, wait_for


def png_bytes(width, height, rgba=(200, 30, 60, 255)):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\x00" + bytes(rgba) * width
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


class CaptureTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop().__enter__()
        cls.page = WebDriver(cls.desktop)
        cls.page.record_events()

    @classmethod
    def tearDownClass(cls):
        cls.page.close()
        cls.desktop.__exit__(None, None, None)

    def items(self):
        return self.page.ok("list_items", {"filter": "all"})

    def changed_events(self):
        return [payload for name, payload in self.page.events() if name == "nimbrel:changed"]

    def capture(self, copy, kind):
        """Runs `copy` and waits for exactly one new entry of `kind` and one event for it."""
        before_items, before_events = len(self.items()), len(self.changed_events())
        copy()
        wait_for(lambda: len(self.changed_events()) > before_events, what=f"a {kind} capture")
        time.sleep(0.7)  # two more watcher cycles: nothing else may follow
        self.assertEqual(self.changed_events()[before_events:], [{"kind": kind}])
        items = self.items()
        self.assertEqual(len(items), before_items + 1)
        self.assertEqual(items[0]["kind"], kind)
        return items[0]

    def test_each_kind_is_captured_once(self):
        text = self.capture(lambda: self.desktop.xclip_in("plain words from another program"), "text")
        self.assertEqual(text["textContent"], "plain words from another program")

        link = self.capture(lambda: self.desktop.xclip_in("https://example.org/page"), "link")
        self.assertEqual(link["textContent"], "https://example.org/page")

        html = self.capture(lambda: self.desktop.offer(
            {"UTF8_STRING": "bold words", "text/html": "<b>bold words</b>"}), "html")
        self.assertEqual((html["textContent"], html["htmlContent"]), ("bold words", "<b>bold words</b>"))

        image = self.capture(lambda: self.desktop.xclip_in(png_bytes(40, 30), "image/png"), "image")
        self.assertEqual((image["imgWidth"], image["imgHeight"]), (40, 30))
        self.assertTrue(os.path.isfile(os.path.join(self.desktop.data_dir, "images", f"{image['id']}.png")))

        folder = os.path.join(self.desktop.home, "two files")
        os.makedirs(folder, exist_ok=True)
        paths = [os.path.join(folder, "a b.txt"), os.path.join(folder, "é.png")]
        uris = "".join("file://" + p.replace(" ", "%20").replace("é", "%C3%A9") + "\r\n" for p in paths)
        files = self.capture(lambda: self.desktop.offer({
            "x-special/gnome-copied-files": "copy\n" + uris.replace("\r\n", "\n").rstrip("\n"),
            "text/uri-list": uris}), "file")
        self.assertEqual(files["textContent"], "\n".join(paths))

    def test_quick_copies_are_all_kept_in_order(self):
        # Each copy is read when X reports it, not at the next look: none is lost.
        words = [f"quick copy {i}" for i in range(8)]
        before = len(self.items())
        for text in words:
            self.desktop.xclip_in(text)
            time.sleep(0.12)
        wait_for(lambda: len(self.items()) >= before + len(words), what="every quick copy")
        self.assertEqual([item["textContent"] for item in self.items()[:len(words)]],
                         list(reversed(words)))

    def test_copying_the_same_again_adds_nothing(self):
        self.capture(lambda: self.desktop.xclip_in("the same words twice"), "text")
        before_items, before_events = self.items(), len(self.changed_events())
        self.desktop.xclip_in("the same words twice")
        time.sleep(1.0)
        self.assertEqual(len(self.changed_events()), before_events)
        self.assertEqual(self.items(), before_items)

    def test_content_marked_by_a_password_manager_is_not_captured(self):
        before_items = self.items()
        self.desktop.offer({"UTF8_STRING": "hunter2-secret", "x-kde-passwordManagerHint": "secret"})
        time.sleep(1.0)
        self.assertEqual(self.items(), before_items)
        self.assertNotIn("hunter2-secret", [item["textContent"] for item in self.items()])

    def test_an_image_reaches_the_page_through_the_picture_scheme(self):
        image = self.capture(lambda: self.desktop.xclip_in(png_bytes(12, 7, (0, 0, 255, 255)), "image/png"),
                             "image")
        answer = self.page._request("POST", f"/session/{self.page.session}/execute/async", {
            "script": """const [url, done] = arguments;
                const picture = new Image();
                picture.onload = () => done([picture.naturalWidth, picture.naturalHeight]);
                picture.onerror = () => done('failed');
                picture.src = window.nimbrel.imageUrl(url);""",
            "args": [image["imageUrl"]],
        })
        self.assertEqual(answer, [12, 7])


class StartTest(unittest.TestCase):
    def test_text_on_the_clipboard_at_start_is_not_captured(self):
        with Desktop() as desktop:
            desktop.xclip_in("already here before the program")
            page = WebDriver(desktop)
            try:
                time.sleep(1.0)
                self.assertEqual(page.ok("list_items", {"filter": "all"}), [])
                # The first start created the data directory and nothing in it but "images".
                self.assertEqual(sorted(os.listdir(desktop.data_dir)), ["images"])
            finally:
                page.close()


if __name__ == "__main__":
    unittest.main()
