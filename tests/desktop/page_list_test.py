"""The page as a person uses it: the list, search, categories, cards and their gestures,
clearing and the keyboard, in the real program."""

import subprocess
import time
import unittest

from desktop import KEY_SINK, Desktop, WebDriver, wait_for
from page_helpers import Page, png_bytes, record, write_history

MIN = 60_000


def PIXEL(x, y):
    return (40 + 3 * x, 90 + 2 * y, 200)


def seeded_history(now):
    """Every kind of card, a favourite, a picture with its files, a Chinese text."""
    records = [
        record(1, "text", "alpha words\nsecond line\nthird line\nfourth line", now - 5 * MIN, copies=3),
        record(2, "html", "bold words", now - 120 * MIN, html="<b>bold words</b>"),
        record(3, "link", "https://example.org/docs", now - 3 * 1440 * MIN),
        record(4, "image", None, now - MIN, image=(64, 40, PIXEL)),
        record(5, "file", "/home/u/pics/a.png\n/home/u/pics/b.png", now - 40_000, file_kind="image"),
        record(6, "file", "/home/u/docs/report.pdf\n/home/u/docs/notes.txt", now - 30_000),
        record(7, "text", "favourite snippet", now - 10 * 1440 * MIN, favorite=True),
        record(8, "text", "中文内容 测试", now - 10_000),
    ]
    picture = png_bytes(64, 40, PIXEL)
    return records, {"4.png": picture, "4_t.png": picture}


class SeededPage(unittest.TestCase):
    """The program started over the seeded history, its list drawn."""

    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        records, pictures = seeded_history(int(time.time() * 1000))
        write_history(self.desktop, records, pictures)
        self.driver = WebDriver(self.desktop)
        self.addCleanup(self.driver.close)
        self.page = Page(self.driver)
        self.wait_for_list()

    def listed(self, filter="all", query=""):
        return [item["id"] for item in self.driver.ok("list_items", {"filter": filter, "query": query})]

    def wait_for_list(self, filter="all", query=""):
        self.page.wait_cards(self.listed(filter, query))


class PageListTest(SeededPage):
    def counts(self):
        return {button: int(self.page.text(f"[data-category={button}] [data-role=count]"))
                for button in ("all", "text", "image", "link", "file", "fav")}

    def window_visible(self, visible):
        wait_for(lambda: bool(self.desktop.visible_windows("^Nimbrel$")) == visible,
                 what="the window " + ("shown" if visible else "hidden"))

    def test_start_up_lists_every_kind_with_counts(self):
        self.assertEqual(self.page.card_ids(), [7, 8, 6, 5, 4, 1, 2, 3])
        wait_for(lambda: self.counts()["all"] == 8, what="the counts")
        self.assertEqual(self.counts(), {"all": 8, "text": 4, "image": 2, "link": 1, "file": 1, "fav": 1})
        badges = self.page.texts("[data-role=list] > [role=option] [data-role=badge]")
        self.assertEqual(badges, ["Text", "Text", "Files", "Image", "Image", "Text", "Rich text", "Link"])
        self.assertEqual(self.page.text("[data-role=showing]"), "Showing: All")
        self.assertEqual(self.page.text("[data-role=items-count]"), "8 items")
        card = lambda id: f'[role=option][data-id="{id}"]'
        self.assertEqual(self.page.text(f"{card(1)} [data-role=copy-count]"), "×3")
        self.assertFalse(self.page.exists(f"{card(8)} [data-role=copy-count]"))
        self.assertEqual(self.page.text(f"{card(1)} [data-role=age]"), "5 min ago")
        self.assertEqual(self.page.text(f"{card(2)} [data-role=age]"), "2 h ago")
        self.assertEqual(self.page.text(f"{card(3)} [data-role=age]"), "3 d ago")
        self.assertRegex(self.page.text(f"{card(7)} [data-role=age]"), r"^\d{1,2}/\d{1,2}$")
        self.assertIn("Rich formatting preserved when supported", self.page.text(card(2)))
        self.assertEqual(self.page.text(f"{card(5)} [data-role=files]"), "a.png, b.png")
        self.assertIn("64 × 40", self.page.text(card(4)))
        # The thumbnail is loaded through the picture scheme and drawn.
        wait_for(lambda: self.page.js(
            f"const i = document.querySelector('{card(4)} img'); return !!i && i.complete && i.naturalWidth === 64"),
            what="the thumbnail")
        self.assertTrue(self.page.attribute(f"{card(4)} img", "src").startswith("nbimg://localhost/thumb/4"))

    def test_scripts_read_pictures_as_an_img_does(self):
        read = """const [url, done] = arguments;
            fetch(url).then(async (r) => done([r.status, (await r.arrayBuffer()).byteLength]),
                            (e) => done(['failed', String(e)]));"""
        size = len(png_bytes(64, 40, PIXEL))
        fetch = lambda url: self.driver._request(
            "POST", f"/session/{self.driver.session}/execute/async", {"script": read, "args": [url]})
        for url in ("http://nbimg.localhost/thumb/4", "http://nbimg.localhost/img/4",
                    self.page.js("return window.nimbrel.imageUrl('http://nbimg.localhost/thumb/4')")):
            self.assertEqual(fetch(url), [200, size], url)
        self.assertEqual(self.driver._request("POST", f"/session/{self.driver.session}/execute/async", {
            "script": """const done = arguments[0]; const x = new XMLHttpRequest();
                x.responseType = 'arraybuffer'; x.open('GET', 'http://nbimg.localhost/img/4');
                x.onload = () => done([x.status, x.response.byteLength]); x.onerror = () => done('failed');
                x.send();""", "args": []}), [200, size])
        # Unknown ids and paths outside the pictures stay refused, as answers a script can read.
        for url in ("http://nbimg.localhost/thumb/99", "http://nbimg.localhost/img/..%2F..%2Fclipboard.json"):
            status, _ = fetch(url)
            self.assertIsInstance(status, int, url)
            self.assertGreaterEqual(status, 400, url)

    def test_a_capture_appears_without_user_action(self):
        self.desktop.xclip_in("freshly copied words")
        wait_for(lambda: self.page.card_ids()[:2] == [7, 9], what="the new card")
        self.assertIn("freshly copied words", self.page.text('[role=option][data-id="9"]'))
        wait_for(lambda: self.counts()["all"] == 9, what="the new count")

    def test_search_waits_for_the_typing_and_quotes_a_miss(self):
        # Count the list requests the page sends while typing.
        self.page.js("""window.__asked = [];
            const channel = window.webkit.messageHandlers.nimbrel;
            const send = channel.postMessage.bind(channel);
            channel.postMessage = (text) => { window.__asked.push(text.split('\\n')[0]); return send(text); };""")
        self.page.type("[data-role=search]", "ALPHA")
        self.page.wait_cards([1])
        self.assertEqual(self.page.js("return window.__asked.filter((n) => n === 'list_items').length"), 1)
        self.assertEqual(self.page.text("[data-role=items-count]"), "1 item")
        self.page.type("[data-role=search]", " {n}")
        self.page.wait_text("[data-role=empty]", "No matches for “ALPHA {n}”")
        self.page.clear("[data-role=search]")
        self.page.wait_cards([7, 8, 6, 5, 4, 1, 2, 3])
        # Blanks only: the whole category, after the delay.
        self.page.type("[data-role=search]", "   ")
        self.page.wait_cards([7, 8, 6, 5, 4, 1, 2, 3])
        self.assertEqual(self.page.js("return document.querySelector('[data-role=search]').value"), "   ")

    def test_categories_filter_and_highlight(self):
        expected = {"text": [7, 8, 1, 2], "image": [5, 4], "link": [3], "file": [6], "fav": [7], "all": None}
        names = {"text": "Text", "image": "Images", "link": "Links", "file": "Files", "fav": "Favorites", "all": "All"}
        for category, ids in expected.items():
            self.page.click(f"[data-category={category}]")
            self.page.wait_cards(ids or self.listed())
            self.assertEqual(self.page.text("[data-role=showing]"), f"Showing: {names[category]}")
            self.assertEqual(self.page.js("return [...document.querySelectorAll('.sidebar-btn.active')]"
                                          ".map((b) => b.dataset.category)"), [category])
            self.assertEqual(self.page.exists("[data-role=clear]"), category != "fav")
        self.page.click("[data-role=settings]")
        self.assertEqual(self.page.count(".sidebar-btn.active"), 0)
        self.assertEqual(self.page.text("[data-role=clear]"), "Clear history")

    def test_click_copies_with_a_toast(self):
        self.page.click('[role=option][data-id="8"]')
        self.page.wait_text("[data-role=toast]", "Copied")
        wait_for(lambda: self.desktop.xclip_out() == "中文内容 测试".encode(), what="the clipboard")
        time.sleep(1.0)  # three watcher cycles: the program's own copy is not captured again
        self.assertEqual(self.page.card_ids(), [7, 8, 6, 5, 4, 1, 2, 3])  # and no reload
        self.assertEqual(self.listed(), [7, 8, 6, 5, 4, 1, 2, 3])

    def test_a_failed_copy_is_reported_not_hidden(self):
        # Deleted behind the page's back (no change event): the card is stale.
        self.driver.ok("delete_item", {"id": 2})
        self.page.click('[role=option][data-id="2"]')
        # In the page's language, not in the words the program wrote.
        self.page.wait_text("[data-role=toast]", "Entry 2 does not exist")

    def test_star_and_unstar_in_favorites(self):
        self.page.click('[role=option][data-id="3"] [data-role=star]')
        wait_for(lambda: self.page.attribute('[role=option][data-id="3"] [data-role=star]', "aria-pressed") == "true",
                 what="the filled star")
        wait_for(lambda: self.counts()["fav"] == 2, what="the Favorites count")
        self.assertEqual(self.page.count("[data-role=toast]"), 0)
        self.page.click("[data-category=fav]")
        self.page.wait_cards(self.listed("fav"))
        self.assertEqual(sorted(self.page.card_ids()), [3, 7])
        self.page.click('[role=option][data-id="3"] [data-role=star]')
        self.page.wait_cards([7])
        wait_for(lambda: self.counts()["fav"] == 1, what="the Favorites count")

    def test_pin_from_the_menu_then_delete_the_pinned_entry(self):
        self.page.right_click('[role=option][data-id="3"]')
        self.page.wait_text("[data-role=menu-pin] span", "Pin to quick paste")
        self.assertEqual(self.page.texts("[data-role=menu-pin] kbd"), ["alt", "1"])
        self.page.click("[data-role=menu-pin]")
        wait_for(lambda: self.page.text('[role=option][data-id="3"] [data-role=pin-badge]') == "alt + 1",
                 what="the pin badge")
        self.assertFalse(self.page.exists("[data-role=context-menu]"))
        self.assertEqual(self.driver.ok("get_settings")["pinnedId"], 3)
        self.page.right_click('[role=option][data-id="3"]')
        self.page.wait_text("[data-role=menu-delete] span", "Delete")
        # Each entry shows its key, in the words of the language's keyboards.
        self.assertEqual(self.page.texts("[data-role=menu-delete] kbd"), ["shift", "delete"])
        self.assertEqual(self.page.texts("[data-role=menu-favorite] kbd"), ["ctrl", "d"])
        self.assertTrue(self.page.text("[data-role=menu-pin]").startswith("Unpin quick paste"))
        self.page.click("[data-role=menu-delete]")
        self.page.wait_cards([7, 8, 6, 5, 4, 1, 2])
        self.page.wait_text("[data-role=toast]", "Deleted")
        self.assertEqual(self.page.count("[data-role=pin-badge]"), 0)
        wait_for(lambda: self.driver.ok("get_settings")["pinnedId"] is None, what="the pin cleared")

    def test_trash_deletes_a_card(self):
        self.page.hover('[role=option][data-id="6"]')
        self.page.click('[role=option][data-id="6"] [data-role=trash]')
        self.page.wait_cards([7, 8, 5, 4, 1, 2, 3])
        wait_for(lambda: self.counts()["file"] == 0, what="the Files count")

    def test_clear_asks_then_clears_all_but_favourites(self):
        self.page.click("[data-category=text]")
        self.page.wait_cards([7, 8, 1, 2])
        self.assertEqual(self.page.text("[data-role=clear]"), "Clear Text")
        self.page.click("[data-role=clear]")
        self.page.wait_text("[data-role=clear-dialog] p", "Delete 3 entries in “Text”? This cannot be undone.")
        self.page.click("[data-role=clear-cancel]")
        wait_for(lambda: not self.page.exists("[data-role=clear-dialog]"), what="the dialog closed")
        # A click inside the box keeps it; one on the dimmed area closes it. (The dialog comes
        # once the back end has counted what would go.)
        self.page.click("[data-role=clear]")
        wait_for(lambda: self.page.exists("[data-role=clear-dialog]"), what="the dialog")
        self.page.click("[data-role=clear-dialog] h2")
        self.assertTrue(self.page.exists("[data-role=clear-dialog]"))
        self.page.click_at(5, 5)
        wait_for(lambda: not self.page.exists("[data-role=clear-dialog]"), what="the dialog closed")
        self.assertEqual(self.listed("text"), [7, 8, 1, 2])
        # Arrow keys do nothing while it is open; Enter clears.
        self.page.click("[data-role=clear]")
        wait_for(lambda: self.page.exists("[data-role=clear-dialog]"), what="the dialog")
        self.page.key("ArrowDown")
        self.assertEqual(self.page.js("return document.querySelector('[role=option].selected').dataset.id"), "7")
        self.page.key("Enter")
        self.page.wait_cards([7])
        self.assertEqual(self.listed(), [7, 6, 5, 4, 3])
        wait_for(lambda: self.counts()["all"] == 5, what="the counts")

    def test_keyboard_selection_escape_and_search_focus(self):
        selected = lambda: self.page.js("return document.querySelector('[role=option].selected').dataset.id")
        self.assertEqual(selected(), "7")
        self.page.key("ArrowDown")
        self.page.key("ArrowDown")
        self.assertEqual(selected(), "6")
        self.page.key("ArrowUp")
        self.assertEqual(selected(), "8")
        self.page.key("f", ctrl=True)
        self.assertEqual(self.page.js("return document.activeElement.dataset.role"), "search")
        # Escape closes the menu only, then leaves the settings, then hides the window.
        self.page.right_click('[role=option][data-id="1"]')
        self.assertTrue(self.page.exists("[data-role=context-menu]"))
        self.page.key("Escape")
        self.assertFalse(self.page.exists("[data-role=context-menu]"))
        self.page.click("[data-role=settings]")
        self.assertTrue(self.page.exists("[data-role=settings-view]"))
        self.page.click("[data-editor=main] [data-role=key]")
        self.page.key("Escape")
        self.assertTrue(self.page.exists("[data-role=list]"))
        self.window_visible(True)
        self.page.key("Escape")
        self.window_visible(False)

    def test_double_click_pastes_into_the_window_the_user_came_from(self):
        sink = self.desktop.start([KEY_SINK, "key sink"], stdout=subprocess.PIPE, text=True)
        ready = sink.stdout.readline().split()
        self.assertEqual(ready[0], "ready")
        self.desktop.xdotool("windowfocus", "--sync", ready[1])
        self.desktop.xdotool("key", "alt+v")  # the user summons the window from the other program
        self.window_visible(True)
        self.page.double_click('[role=option][data-id="7"]')
        self.window_visible(False)
        lines = []
        wait_for(lambda: lines.append(sink.stdout.readline().strip()) or lines[-1].startswith("paste"),
                 what="the paste in the other window")
        self.assertEqual(lines[-1], "paste favourite snippet")

    def test_header_moves_and_hides_the_window(self):
        # The page's requests to its window are recorded; a move is not passed on, since the
        # test's synthetic press has no real button press for the window system to follow.
        self.page.js("""window.__host = [];
            const channel = window.webkit.messageHandlers.nimbrelHost;
            const send = channel.postMessage.bind(channel);
            channel.postMessage = (text) => {
              window.__host.push(text);
              return text === 'drag' ? Promise.resolve('{"ok":null}') : send(text);
            };""")
        self.page.click("header img")
        self.page.click("[data-role=search]")
        self.assertEqual(self.page.js("return window.__host"), ["drag"])
        self.assertEqual(self.page.attribute("[data-role=hide]", "title"), "Hide window")
        # A click from a script: the driver's own click waits for a frame that a hidden window
        # never draws.
        self.page.js("document.querySelector('[data-role=hide]').click()")
        self.window_visible(False)
        self.assertEqual(self.page.js("return window.__host"), ["drag", "hide"])

    def test_showing_again_keeps_the_search_and_lists_afresh(self):
        self.page.type("[data-role=search]", "alpha")
        self.page.wait_cards([1])
        self.page.key("Escape")
        self.window_visible(False)
        self.desktop.xclip_in("alpha again")
        self.desktop.xdotool("key", "alt+v")
        self.window_visible(True)
        self.page.wait_cards([9, 1])
        self.assertEqual(self.page.js("return document.querySelector('[data-role=search]').value"), "alpha")

    def test_a_capture_while_in_the_settings_is_listed_on_return(self):
        self.page.click("[data-role=settings]")
        self.desktop.xclip_in("copied meanwhile")
        self.page.wait_text("[data-role=items-count]", "9 items")
        self.page.key("Escape")
        self.page.wait_cards([7, 9, 8, 6, 5, 4, 1, 2, 3])

    def test_context_menu_stays_inside_the_window(self):
        self.page.reveal('[role=option][data-id="3"]')
        place = self.page.js("""const card = document.querySelector('[role=option][data-id="3"]');
            const r = card.getBoundingClientRect();
            return [Math.round(r.right - 4), Math.round(r.bottom - 4), innerWidth, innerHeight];""")
        x, y, width, height = place
        self.assertGreater(y, height - 150)
        self.page.click_at(x, y, button=2)
        box = self.page.js("const r = document.querySelector('[data-role=context-menu]').getBoundingClientRect();"
                           "return [r.left, r.top, r.width, r.height];")
        # Moved in as far as its own drawn size needs, with an 8 px margin.
        left, top, menu_width, menu_height = box
        self.assertEqual([left, top], [min(x, width - menu_width - 8), min(y, height - menu_height - 8)])
        self.assertLess(top, y)
        self.assertGreaterEqual(menu_width, 224)
        # A right click elsewhere closes it without opening another.
        self.page.right_click('[role=option][data-id="7"]')
        self.assertFalse(self.page.exists("[data-role=context-menu]"))


if __name__ == "__main__":
    unittest.main()


class PageLazyPictureTest(unittest.TestCase):
    def test_pictures_load_only_near_the_visible_part_of_the_list(self):
        with Desktop() as desktop:
            now = int(time.time() * 1000)
            records, pictures = [], {}
            for id in range(1, 41):
                pixel = lambda x, y, id=id: (id * 6, 255 - id * 6, (x * y) % 256)
                records.append(record(id, "image", None, now - id * MIN, image=(16, 16, pixel)))
                pictures[f"{id}_t.png"] = pictures[f"{id}.png"] = png_bytes(16, 16, pixel)
            write_history(desktop, records, pictures)
            driver = WebDriver(desktop)
            try:
                page = Page(driver)
                page.wait_cards(list(range(1, 41)))
                loaded = lambda: {int(i) for i in page.js(
                    "return [...document.querySelectorAll('[role=option] img')].map((i) => i.closest('[role=option]').dataset.id)")}
                wait_for(lambda: 1 in loaded(), what="the first picture")
                self.assertNotIn(40, loaded())
                page.js("document.querySelector('[data-role=list-scroller]').scrollTop = 1e6")
                wait_for(lambda: 40 in loaded(), what="the last picture after scrolling")
            finally:
                driver.close()


class PageLongListTest(unittest.TestCase):
    def test_a_long_history_draws_only_the_cards_near_the_view(self):
        with Desktop() as desktop:
            now = int(time.time() * 1000)
            write_history(desktop, [record(id, "text", f"entry number {id}" + " words" * (id % 40),
                                           now - id * MIN) for id in range(1, 301)])
            driver = WebDriver(desktop)
            try:
                page = Page(driver)
                wait_for(lambda: page.card_ids()[:1] == [1], what="the newest card")
                drawn = page.card_ids()
                self.assertLess(len(drawn), 60)
                self.assertEqual(drawn, list(range(1, len(drawn) + 1)))

                # Scrolled to the end, the oldest cards are there and the newest are gone.
                page.js("document.querySelector('[data-role=list-scroller]').scrollTop = 1e7")
                wait_for(lambda: 300 in page.card_ids(), what="the oldest card")
                self.assertNotIn(1, page.card_ids())
                ids = page.card_ids()
                self.assertEqual(ids, list(range(ids[0], 301)))

                # Back at the top, the arrow keys walk down past what was drawn at first,
                # keeping the selected card in view.
                page.js("document.querySelector('[data-role=list-scroller]').scrollTop = 0")
                wait_for(lambda: 1 in page.card_ids(), what="the newest card again")
                for _ in range(len(drawn) + 5):
                    page.key("ArrowDown")
                selected = len(drawn) + 6
                wait_for(lambda: page.js(
                    "const c = document.querySelector('[role=option].selected');"
                    "const s = document.querySelector('[data-role=list-scroller]').getBoundingClientRect();"
                    "if (!c) return false; const r = c.getBoundingClientRect();"
                    "return Number(c.dataset.id) === arguments[0] && r.top >= s.top && r.bottom <= s.bottom",
                    selected), what=f"card {selected} selected and in view")
            finally:
                driver.close()

