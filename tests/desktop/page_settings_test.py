"""The settings view in the real program: both hotkey editors, the back end's refusals, and
the language switch that changes every text at once."""

import json
import os
import unittest

from desktop import Desktop, WebDriver, wait_for
from page_helpers import Page, record, write_history

MAIN = "[data-editor=main]"
PIN = "[data-editor=pin]"


class PageSettingsTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        write_history(self.desktop, [record(1, "text", "some words", 0)])
        self.driver = WebDriver(self.desktop)
        self.addCleanup(self.driver.close)
        self.page = Page(self.driver)
        self.page.wait_cards([1])
        self.page.click("[data-role=settings]")
        wait_for(lambda: self.value(f"{MAIN} [data-role=key]") == "v", what="the editors filled")

    def value(self, css):
        return self.page.js("return document.querySelector(arguments[0]).value", css)

    def replace(self, css, text):
        self.page.clear(css)
        if text:
            self.page.type(css, text)

    def save(self, editor, modifiers, key):
        self.replace(f"{editor} [data-role=modifiers]", modifiers)
        self.replace(f"{editor} [data-role=key]", key)
        self.page.click(f"{editor} [data-role=save]")

    def message(self, editor):
        wait_for(lambda: self.page.exists(f"{editor} [data-role=editor-message]"), what="the result line")
        return self.page.text(f"{editor} [data-role=editor-message]")

    def settings_file(self):
        with open(os.path.join(self.desktop.data_dir, "settings.json"), encoding="utf-8") as file:
            return json.load(file)

    def window_visible(self, visible):
        wait_for(lambda: bool(self.desktop.visible_windows("^Nimbrel$")) == visible,
                 what="the window " + ("shown" if visible else "hidden"))

    def test_editors_show_the_stored_hotkeys_and_their_hints(self):
        self.assertEqual(self.value(f"{MAIN} [data-role=modifiers]"), "alt")
        self.assertEqual(self.value(f"{PIN} [data-role=modifiers]"), "alt")
        self.assertEqual(self.value(f"{PIN} [data-role=key]"), "1")
        hint = "Takes effect immediately and persists after restart. Default: alt + {}."
        self.assertEqual(self.page.text(f"{MAIN} [data-role=hint]"), hint.format("v"))
        self.assertEqual(self.page.text(f"{PIN} [data-role=hint]"), hint.format("1"))
        self.assertIn("Press this combo anywhere to paste the pinned entry into the current app.",
                      self.page.text(PIN))
        self.assertEqual(self.page.text("[data-role=version]"), "v1.0.0")

    def test_a_saved_hotkey_changes_the_caps_and_works(self):
        self.save(MAIN, "Ctrl + Shift", " K ")
        self.assertEqual(self.message(MAIN), "Saved and applied")
        self.assertEqual(self.page.texts("[data-role=hotkey-caps] kbd"), ["ctrl+shift", "k"])
        self.assertEqual(self.value(f"{MAIN} [data-role=modifiers]"), "Ctrl + Shift")  # as typed
        saved = self.settings_file()
        self.assertEqual((saved["shortcutModifiers"], saved["shortcutKey"]), (["ctrl", "shift"], "k"))
        self.desktop.xdotool("key", "ctrl+shift+k")
        self.window_visible(False)
        self.desktop.xdotool("key", "ctrl+shift+k")
        self.window_visible(True)

        self.save(PIN, "ctrl,alt", "2")
        self.assertEqual(self.message(PIN), "Saved and applied")
        self.assertEqual(self.page.texts("[data-role=pin-caps] kbd"), ["ctrl+alt", "2"])

    def test_enter_saves_the_editor_and_its_result_follows_the_boxes_and_the_language(self):
        self.replace(f"{PIN} [data-role=key]", "3")
        self.desktop.xdotool("key", "Return")  # a real key, in the box just typed into
        self.assertEqual(self.message(PIN), "Saved and applied")
        self.assertEqual(self.driver.ok("get_settings")["pinKey"], "3")
        self.page.click("[data-role=language] option[value=de]")
        self.page.wait_text(f"{PIN} [data-role=editor-message]", "Gespeichert und aktiv")
        # A change in its boxes makes the result old news.
        self.page.type(f"{PIN} [data-role=key]", "4")
        wait_for(lambda: not self.page.exists(f"{PIN} [data-role=editor-message]"), what="the result gone")

    def test_refusals_are_shown_and_change_nothing(self):
        self.save(MAIN, " + , ", "k")
        self.assertEqual(self.message(MAIN), "At least one modifier is required")
        self.save(MAIN, "alt", "")
        self.assertEqual(self.message(MAIN), "Unsupported key:")
        self.save(PIN, "hyper", "2")
        self.assertEqual(self.message(PIN), "Unsupported modifier key: hyper")
        self.assertEqual(self.page.texts("[data-role=hotkey-caps] kbd"), ["alt", "v"])
        self.assertEqual(self.page.texts("[data-role=pin-caps] kbd"), ["alt", "1"])
        self.assertEqual(self.driver.ok("get_settings")["shortcutKey"], "v")

    def test_the_language_changes_every_text_at_once_and_is_kept(self):
        english = self.page.js("return document.body.textContent")
        self.page.click("[data-role=language] option[value=zh-CN]")
        wait_for(lambda: self.page.text("[data-role=settings]") == "设置", what="Chinese texts")
        chinese = self.page.js("return document.body.textContent")
        for text in ("全部", "文本", "图片", "链接", "文件", "收藏", "分类", "清空历史", "快捷键", "快捷粘贴",
                     "唤起 / 隐藏快捷键", "快捷粘贴热键", "语言", "当前版本", "检查更新", "保存",
                     "当前：全部", "1 条"):
            self.assertIn(text, chinese)
        for text in ("All", "Settings", "Categories", "Hotkey", "Save", "Language", "Check for updates",
                     "Showing", "1 item", "Takes effect"):
            self.assertIn(text, english)
            self.assertNotIn(text, chinese)
        self.assertEqual(self.value("[data-role=language]"), "zh-CN")
        wait_for(lambda: self.settings_file()["language"] == "zh-CN", what="the stored language")
        self.page.key("Escape")
        self.page.wait_text("[data-role=list] [role=option] [data-role=badge]", "文本")
        self.assertEqual(self.page.attribute("[data-role=search]", "placeholder"), "搜索剪贴板…")

        self.page.click("[data-role=settings]")
        self.page.click("[data-role=language] option[value=de]")
        wait_for(lambda: self.page.text("[data-role=settings]") == "Einstellungen", what="German texts")
        self.assertIn("Angezeigt: Alle", self.page.text("[data-role=footer]"))
        self.assertEqual(self.page.text("[data-role=clear]"), "Verlauf löschen")


if __name__ == "__main__":
    unittest.main()
