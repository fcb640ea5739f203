"""The page as a screen reader hears it, in the real program: the list is a list box whose
options are named by what they show, the search box points at the entry Enter would paste,
the document speaks the chosen language, messages go through one live region that was there
before them, and axe-core finds none of the faults it knows in the list and the settings
(but the ones still open: see AXE_STILL_OPEN)."""

import os
import unittest

from desktop import wait_for
from page_list_test import SeededPage


AXE = os.path.join(os.path.dirname(__file__), "..", "..", "ui", "node_modules", "axe-core", "axe.min.js")
# What axe-core still finds, and why it is left for now: the cards' star and trash buttons sit
# inside each option (nested-interactive), and axe counts their names as the card's own text
# (label-content-name-mismatch), both to go when the buttons move out of the options; and the
# primary buttons' white on sky is 4.0:1 (color-contrast), for the palette's high-contrast look.
AXE_STILL_OPEN = {"nested-interactive", "label-content-name-mismatch", "color-contrast"}


class PageAccessTest(SeededPage):
    def selected(self):
        return self.page.js("""const box = document.querySelector('[data-role=search]');
            const id = box.getAttribute('aria-activedescendant');
            const option = id && document.getElementById(id);
            // The option's name: the texts it is labelled by, as a screen reader joins them.
            const name = option && option.getAttribute('aria-labelledby').split(' ')
                .map((part) => document.getElementById(part).innerText.replace(/\s+/g, ' ').trim()).join(' ');
            return option ? [option.dataset.id, option.getAttribute('aria-selected'), name] : null;""")

    def test_the_list_is_a_list_box_whose_selected_option_the_search_box_names(self):
        self.assertEqual(self.page.attribute("[data-role=list]", "role"), "listbox")
        self.assertEqual(self.page.attribute("[data-role=list]", "aria-label"), "Clipboard history")
        self.assertEqual(self.page.attribute("[data-role=search]", "role"), "combobox")
        self.assertEqual(self.page.attribute("[data-role=search]", "aria-controls"), "history-list")
        self.assertEqual(self.page.count("[role=listbox] > [role=option]"), 8)
        self.assertEqual(self.page.count("[role=option][aria-selected=true]"), 1)
        # Named by what it shows, in its order: kind, age, content.
        age = self.page.text('[data-id="7"] [data-role=age]')
        self.assertEqual(self.selected(), ["7", "true", f"Text {age} favourite snippet"])
        self.page.click("[data-role=search]")
        self.page.key("ArrowDown")
        wait_for(lambda: (self.selected() or [None])[0] == "8", what="the selection to move")
        self.assertEqual(self.page.attribute('[data-id="7"]', "aria-selected"), "false")
        # A picture's text says its size.
        self.assertEqual(self.page.attribute('[data-id="4"] img', "alt"), "Image 64 × 40")
        # The menu says which entry it acts on.
        self.page.right_click('[role=option][data-id="8"]')
        self.assertEqual(self.page.attribute("[data-role=context-menu]", "aria-label"), "中文内容 测试")

    def axe_violations(self):
        result = self.driver._request("POST", f"/session/{self.driver.session}/execute/async", {
            "script": """const done = arguments[0];
                axe.run(document, {runOnly: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice']})
                    .then((r) => done(r.violations.map((v) => [v.id, v.nodes.map((n) => n.target.join(' '))])));""",
            "args": []}, 120)
        return {rule: targets for rule, targets in result if rule not in AXE_STILL_OPEN}

    def test_axe_finds_nothing_new_in_the_list_menu_dialog_settings_and_empty_states(self):
        with open(AXE, encoding="utf-8") as file:
            self.page.js(file.read() + "; return true")
        found = {"list": self.axe_violations()}
        self.page.right_click('[role=option][data-id="8"]')
        found["menu"] = self.axe_violations()
        self.page.key("Escape")
        self.page.click("[data-role=clear]")
        wait_for(lambda: self.page.exists("[data-role=clear-dialog]"), what="the dialog")
        found["dialog"] = self.axe_violations()
        self.page.click("[data-role=clear-cancel]")
        self.page.type("[data-role=search]", "no such words")
        self.page.wait_cards([])
        found["no match"] = self.axe_violations()
        self.page.click("[data-role=settings]")
        found["settings"] = self.axe_violations()
        self.assertEqual({state: rules for state, rules in found.items() if rules}, {}, str(found))

    def test_the_document_speaks_the_chosen_language_and_messages_are_announced(self):
        self.assertEqual(self.page.js("return document.documentElement.lang"), "en")
        # The live region is there, empty, before anything is said into it.
        self.assertEqual(self.page.attribute("[data-role=announcer]", "aria-live"), "polite")
        self.assertEqual(self.page.text("[data-role=announcer]"), "")
        self.page.click('[role=option][data-id="8"]')
        self.page.wait_text("[data-role=announcer] [data-role=toast]", "Copied")

        self.page.click("[data-role=settings]")
        self.assertEqual(self.page.attribute("[data-role=language]", "aria-label"), "Language")
        self.assertEqual(self.page.attribute("[data-editor=main] [data-role=modifiers]", "aria-label"),
                         "Wake / hide shortcut: " +
                         self.page.attribute("[data-editor=main] [data-role=modifiers]", "placeholder"))
        self.page.click("[data-role=language] option[value=de]")
        wait_for(lambda: self.page.js("return document.documentElement.lang") == "de",
                 what="the document's language to follow")
        self.assertEqual(self.page.attribute("[data-role=language]", "aria-label"), "Sprache")


if __name__ == "__main__":
    unittest.main()
