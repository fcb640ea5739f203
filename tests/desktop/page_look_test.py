"""Screenshots of the page for a person to compare with the intended look, in English and in
Chinese, and in English in the dark and the high-contrast looks: the list with every kind of
card, the context menu, the clear dialog and the settings view with an update on offer. They
are written to build/release/desktop-screenshots/."""

import json
import time
import unittest

from desktop import Desktop, WebDriver, wait_for
from page_helpers import LocalServer, Page, screenshot, write_history
from page_list_test import seeded_history


class PageLookTest(unittest.TestCase):
    def shoot(self, language, look_name="", look=None):
        with Desktop() as desktop:
            https = LocalServer(desktop.home, {})
            try:
                https.routes["/update.json"] = (200, json.dumps({
                    "version": "1.1.0", "releaseDate": "2026-03-01", "forceUpdate": True,
                    "changelog": "Faster search in long histories\nNew card for file lists\nFixes for the tray menu",
                    "downloadUrl": https.url("/nimbrel")}).encode())
                desktop.env["CURL_CA_BUNDLE"] = https.ca_file
                records, pictures = seeded_history(int(time.time() * 1000))
                write_history(desktop, records, pictures, settings={
                    "language": language, "pinnedId": 1, "updateUrl": https.url("/update.json"),
                    **(look or {})})
                driver = WebDriver(desktop)
                try:
                    self.shoot_page(desktop, Page(driver), language + look_name)
                finally:
                    driver.close()
            finally:
                https.close()

    def shoot_page(self, desktop, page, name):
        page.wait_cards([7, 8, 6, 5, 4, 1, 2, 3])
        wait_for(lambda: page.js("const i = document.querySelector('[role=option][data-id=\"4\"] img');"
                                 "return !!i && i.complete"), what="the thumbnail")
        page.js("document.fonts.ready.then(() => {})")
        page.hover('[role=option][data-id="8"]')
        page.key("ArrowDown")  # the keyboard selects the next card, the pointer stays
        page.click('[role=option][data-id="8"] [data-role=badge]')  # a copy, with its toast
        wait_for(lambda: page.exists("[data-role=toast]"), what="the toast")
        time.sleep(0.4)  # the toast's entry animation
        shots = [screenshot(desktop, f"list-{name}")]

        page.right_click('[role=option][data-id="1"]')
        wait_for(lambda: page.exists("[data-role=context-menu]"), what="the menu")
        shots.append(screenshot(desktop, f"menu-{name}"))
        page.key("Escape")

        page.click("[data-category=text]")
        page.wait_cards([7, 8, 1, 2])
        page.click("[data-role=clear]")
        wait_for(lambda: page.exists("[data-role=clear-dialog]"), what="the dialog")
        shots.append(screenshot(desktop, f"clear-{name}"))
        page.key("Escape")

        page.click("[data-role=settings]")
        wait_for(lambda: page.text("[data-role=version]") == "v1.0.0", what="the settings")
        page.clear("[data-editor=main] [data-role=modifiers]")
        page.type("[data-editor=main] [data-role=modifiers]", " , ")
        page.click("[data-editor=main] [data-role=save]")
        wait_for(lambda: page.exists("[data-role=editor-message]"), what="the editor message")
        shots.append(screenshot(desktop, f"settings-{name}"))
        page.click("[data-role=check]")
        wait_for(lambda: page.exists("[data-role=update-box]"), timeout=30, what="the update box")
        page.js("document.querySelector('[data-role=settings-view]').scrollTop = 10000")
        time.sleep(0.2)
        shots.append(screenshot(desktop, f"settings-update-{name}"))
        print("\n".join(shots))

    def test_english(self):
        self.shoot("en")

    def test_chinese(self):
        self.shoot("zh-CN")

    def test_english_dark(self):
        self.shoot("en", "-dark", {"colorScheme": "dark"})

    def test_english_high_contrast_and_dark_high_contrast(self):
        self.shoot("en", "-contrast", {"colorScheme": "light", "highContrast": True})
        self.shoot("en", "-dark-contrast", {"colorScheme": "dark", "highContrast": True})


if __name__ == "__main__":
    unittest.main()
