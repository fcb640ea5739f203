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
  if ((clips && e.scrollWidth > e.clientWidth + 1) || box.right > innerWidth + 1) {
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


class PageTextsTest(unittest.TestCase):
    def test_texts_fit_in_every_language_at_the_default_and_the_smallest_size(self):
        with Desktop() as desktop:
            records, pictures = seeded_history(int(time.time() * 1000))
            write_history(desktop, records, pictures)
            driver = WebDriver(desktop)
            try:
                page = Page(driver)
                page.wait_cards([7, 8, 6, 5, 4, 1, 2, 3])
                page.js("return document.fonts.ready.then(() => true)")
                (window,) = desktop.visible_windows("^Nimbrel$")
                found = {}
                for width, height in ((760, 580), (640, 460)):
                    desktop.xdotool("windowsize", "--sync", window, str(width), str(height))
                    wait_for(lambda: page.js("return innerWidth") == width, what=f"a {width} px window")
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
                        if cut:
                            found[f"{language} {width}x{height}"] = cut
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
