"""Every text of the page fits and reads right in the six languages, at the default window
size and at the smallest one: nothing cut, nothing running out of its box, the search box's
placeholder whole; file summaries and counts are the page's own, in the chosen language."""

import time
import unittest

from desktop import Desktop, WebDriver, wait_for
from page_helpers import Page, write_history
from page_list_test import seeded_history

LANGUAGES = ["en", "zh-CN", "pt", "es", "de", "fr"]

# Elements whose text is cut (a box that hides what does not fit) or that run past the window.
# Cards show the user's own content, which is meant to be cut to a few lines.
FIND_CUT_TEXTS = """
const cut = [];
const words = (e) => [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
for (const e of document.querySelectorAll('body *')) {
  if (!words(e) || e.closest('[role=option]') || e.getClientRects().length === 0) continue;
  const style = getComputedStyle(e);
  const clips = style.overflowX !== 'visible' || style.textOverflow === 'ellipsis';
  const box = e.getBoundingClientRect();
  // A box further out that hides what runs past its sides (the sidebar, a card) cuts it too.
  let outer = e.parentElement;
  while (outer && getComputedStyle(outer).overflowX === 'visible') outer = outer.parentElement;
  const room = outer ? outer.getBoundingClientRect() : null;
  const past = room && (box.right > room.right + 1 || box.left < room.left - 1);
  if ((clips && e.scrollWidth > e.clientWidth + 1) || box.right > innerWidth + 1 || past) {
    cut.push(e.textContent.trim());
  }
}
// Every text box's placeholder whole (the search box's, the hotkey editors').
for (const box of document.querySelectorAll('input[placeholder]')) {
  if (box.getClientRects().length === 0) continue;
  const style = getComputedStyle(box);
  const room = box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  const context = document.createElement('canvas').getContext('2d');
  context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  if (context.measureText(box.placeholder).width > room) cut.push('placeholder: ' + box.placeholder);
}
return cut;
"""


class ScaledPage(Page):
    """The page drawn larger by the desktop: WebKit's driver places its pointer in unscaled
    pixels then, so clicks are the page's own events at the element."""

    def click(self, css):
        self.js("""const e = document.querySelector(arguments[0]);
            if (e.tagName === 'OPTION') {
              e.parentElement.value = e.value;
              e.parentElement.dispatchEvent(new Event('change', {bubbles: true}));
            } else {
              e.click();
            }""", css)

    def right_click(self, css):
        self.js("""const e = document.querySelector(arguments[0]), box = e.getBoundingClientRect();
            e.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, button: 2,
              clientX: box.left + box.width / 2, clientY: box.top + box.height / 2}));""", css)


# The longest hotkey the editors take, for the pin: its caps in the sidebar and the menu.
LONG_PIN = {"pinModifiers": ["ctrl", "alt", "shift"], "pinKey": "f12", "pinnedId": 1}


class PageTextsTest(unittest.TestCase):
    maxDiff = None

    def find_cut_texts(self, page, label):
        """Every language's settings, clear dialog, list and menu: what is cut, by language."""
        found = {}
        for language in LANGUAGES:
            page.click("[data-role=settings]")
            page.click(f"[data-role=language] option[value={language}]")
            time.sleep(0.2)
            cut = page.js(FIND_CUT_TEXTS)  # the settings, with the hotkey boxes
            page.click("[data-role=clear]")  # the dialog, with its count
            wait_for(lambda: page.exists("[data-role=clear-dialog]"), what="the dialog")
            cut += page.js(FIND_CUT_TEXTS)
            page.key("Escape")
            page.key("Escape")  # back to the list
            time.sleep(0.2)
            cut += page.js(FIND_CUT_TEXTS)
            page.right_click('[role=option][data-id="1"]')  # the menu, with the pin's caps
            wait_for(lambda: page.exists("[data-role=context-menu]"), what="the menu")
            cut += page.js(FIND_CUT_TEXTS)
            page.key("Escape")
            if cut:
                found[f"{language} {label}"] = cut
        return found

    def open_page(self, desktop, page_type=Page):
        records, pictures = seeded_history(int(time.time() * 1000))
        write_history(desktop, records, pictures, settings=LONG_PIN)
        driver = WebDriver(desktop)
        page = page_type(driver)
        page.wait_cards([7, 8, 6, 5, 4, 1, 2, 3])
        page.js("return document.fonts.ready.then(() => true)")
        return driver, page

    def test_texts_fit_in_every_language_at_the_default_and_the_smallest_size(self):
        with Desktop() as desktop:
            driver, page = self.open_page(desktop)
            try:
                (window,) = desktop.visible_windows("^Nimbrel$")
                found = {}
                for width, height in ((760, 580), (640, 460)):
                    desktop.xdotool("windowsize", "--sync", window, str(width), str(height))
                    wait_for(lambda: page.js("return innerWidth") == width, what=f"a {width} px window")
                    found.update(self.find_cut_texts(page, f"{width}x{height}"))
                self.assertEqual(found, {}, found)
            finally:
                driver.close()

    def test_with_large_text_the_window_grows_and_every_text_fits(self):
        # What the desktop's "large text" sets: the web view draws everything 1.5 times larger,
        # and the window grows with it, so the page keeps its 760 x 580 of room.
        with Desktop(screen="1920x1080") as desktop:
            desktop.env["GDK_DPI_SCALE"] = "1.5"
            driver, page = self.open_page(desktop, ScaledPage)
            try:
                self.assertEqual(page.js("return [innerWidth, innerHeight]"), [760, 580])
                found = self.find_cut_texts(page, "text scale 1.5")
                self.assertFalse(page.js("const s = document.querySelector('aside');"
                                         "return !!s && s.scrollHeight > s.clientHeight + 1"), "the sidebar scrolls")
                self.assertEqual(found, {}, found)
            finally:
                driver.close()

    def test_file_summaries_and_counts_are_in_the_pages_language(self):
        with Desktop() as desktop:
            records, pictures = seeded_history(int(time.time() * 1000))
            write_history(desktop, records, pictures, settings={"language": "zh-CN"})
            driver = WebDriver(desktop)
            try:
                page = Page(driver)
                page.wait_cards([7, 8, 6, 5, 4, 1, 2, 3])
                wait_for(lambda: page.text('[role=option][data-id="6"] [data-role=files]') == "report.pdf、notes.txt",
                         what="the Chinese file summary")
                page.click("[data-role=settings]")
                page.click("[data-role=language] option[value=en]")
                page.click("[data-category=all]")
                self.assertEqual(page.text('[role=option][data-id="6"] [data-role=files]'), "report.pdf, notes.txt")
                page.type("[data-role=search]", "report")
                page.wait_cards([6])
                self.assertEqual(page.text("[data-role=items-count]"), "1 item")
                page.click("[data-role=clear]")
                # What goes is every entry but the favourite, not the one the search shows.
                page.wait_text("[data-role=clear-dialog] p", "Delete 7 entries in “All”? This cannot be undone.")
            finally:
                driver.close()


if __name__ == "__main__":
    unittest.main()
