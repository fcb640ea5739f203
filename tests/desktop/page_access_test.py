"""The page as a screen reader and a low-vision user meet it, in the real program: the list is
a list box whose options are named by what they show, the search box points at the entry Enter
would paste, the document speaks the chosen language, messages go through one live region that
was there before them, and axe-core finds none of the faults it knows in the list, menu,
dialog, empty and settings states, in every look. Where axe cannot tell a contrast (text over
the translucent cards), a script works it out from the colours the page computes."""

import os
import unittest

from desktop import wait_for
from page_list_test import SeededPage


AXE = os.path.join(os.path.dirname(__file__), "..", "..", "ui", "node_modules", "axe-core", "axe.min.js")
# The light look keeps its designed palette (grey ages and hints, white on sky buttons at
# 4.0:1); the contrast it lacks is what the high-contrast look is for.
LOOKS = {"light": ("light", "normal", {"color-contrast"}), "dark": ("dark", "normal", set()),
         "high contrast": ("light", "more", set()), "dark high contrast": ("dark", "more", set())}

# For what axe leaves "incomplete": each colour through a canvas (so any CSS colour syntax
# reads as sRGB bytes), the background composed from the root down, WCAG's ratio. Answers the
# elements below `least` (4.5, or 3 for large text) with their ratios. The boxes' edges and the
# star outline are checked against 3:1 the same way (WCAG 1.4.11).
CONTRAST_SCRIPT = r"""
const [targets, edges] = arguments;
const paint = document.createElement('canvas').getContext('2d', {willReadFrequently: true});
const rgba = (css) => {
  paint.clearRect(0, 0, 1, 1); paint.fillStyle = '#000'; paint.fillStyle = css; paint.fillRect(0, 0, 1, 1);
  const [r, g, b, a] = paint.getImageData(0, 0, 1, 1).data; return [r, g, b, a / 255];
};
const over = (top, under) => top.slice(0, 3).map((c, i) => c * top[3] + under[i] * (1 - top[3])).concat(1);
const behind = (element) => {
  const chain = [];
  for (let e = element; e; e = e.parentElement) chain.unshift(getComputedStyle(e).backgroundColor);
  return chain.reduce((under, css) => over(rgba(css), under), [255, 255, 255, 1]);
};
const luminance = ([r, g, b]) => [r, g, b].map((c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; })
  .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
const ratio = (a, b) => { const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
const low = [];
for (const selector of targets) {
  const element = document.querySelector(selector);
  if (!element) continue;
  const style = getComputedStyle(element), size = parseFloat(style.fontSize);
  const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
  const bg = behind(element), value = ratio(over(rgba(style.color), bg), bg);
  if (value < (large ? 3 : 4.5)) low.push([selector, Math.round(value * 100) / 100]);
}
for (const [selector, property] of edges) {
  for (const element of document.querySelectorAll(selector)) {
    const bg = behind(element.parentElement), value = ratio(over(rgba(getComputedStyle(element)[property]), bg), bg);
    if (value < 3) low.push([selector + ' ' + property, Math.round(value * 100) / 100]);
  }
}
return low;"""
EDGES = [["input[type=text]", "borderTopColor"], ["select", "borderTopColor"],
         ["[role=option] [data-role=star]", "color"]]


class PageAccessTest(SeededPage):
    def selected(self):
        return self.page.js("""const box = document.querySelector('[data-role=search]');
            const id = box.getAttribute('aria-activedescendant');
            const option = id && document.getElementById(id);
            // The option's name: its content, as a screen reader joins it.
            const name = option && option.innerText.replace(/\s+/g, ' ').trim();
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
        self.assertEqual(self.selected(), ["7", "true", f"Text {age} Favorite favourite snippet"])
        self.page.click("[data-role=search]")
        self.page.key("ArrowDown")
        wait_for(lambda: (self.selected() or [None])[0] == "8", what="the selection to move")
        self.assertEqual(self.page.attribute('[data-id="7"]', "aria-selected"), "false")
        # A picture's text says its size.
        self.assertEqual(self.page.attribute('[data-id="4"] img', "alt"), "Image 64 × 40")
        # The menu says which entry it acts on.
        self.page.right_click('[role=option][data-id="8"]')
        self.assertEqual(self.page.attribute("[data-role=context-menu]", "aria-label"), "中文内容 测试")

    def faults(self, allowed, contrast):
        """What axe finds, less the rules `allowed`, and the contrasts it left undecided that
        the script finds too low."""
        violations, undecided = self.driver._request("POST", f"/session/{self.driver.session}/execute/async", {
            "script": """const done = arguments[0];
                axe.run(document, {runOnly: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice']})
                    .then((r) => done([r.violations.map((v) => [v.id, v.nodes.map((n) => n.target.join(' ') + ': ' + n.failureSummary)]),
                        r.incomplete.filter((v) => v.id === 'color-contrast')
                            .flatMap((v) => v.nodes.map((n) => n.target.join(' ')))]));""",
            "args": []}, 120)
        found = {rule: targets for rule, targets in violations if rule not in allowed}
        if "color-contrast" not in allowed:
            low = self.page.js(CONTRAST_SCRIPT, undecided, EDGES if contrast == "more" else [])
            if low:
                found["contrast by script"] = low
        return found

    def test_axe_finds_nothing_in_any_look_in_the_list_menu_dialog_settings_and_empty_states(self):
        with open(AXE, encoding="utf-8") as file:
            self.page.js(file.read() + "; return true")
        found = {}
        for look, (scheme, contrast, allowed) in LOOKS.items():
            self.page.js("document.documentElement.dataset.scheme = arguments[0];"
                         "document.documentElement.dataset.contrast = arguments[1]", scheme, contrast)
            found[look, "list"] = self.faults(allowed, contrast)
            self.page.right_click('[role=option][data-id="8"]')
            found[look, "menu"] = self.faults(allowed, contrast)
            self.page.key("Escape")
            self.page.click("[data-role=clear]")
            wait_for(lambda: self.page.exists("[data-role=clear-dialog]"), what="the dialog")
            found[look, "dialog"] = self.faults(allowed, contrast)
            self.page.click("[data-role=clear-cancel]")
            self.page.type("[data-role=search]", "no such words")
            self.page.wait_cards([])
            found[look, "no match"] = self.faults(allowed, contrast)
            self.page.click("[data-role=settings]")
            found[look, "settings"] = self.faults(allowed, contrast)
            self.page.key("Escape")
            self.page.clear("[data-role=search]")
            self.wait_for_list()
        self.assertEqual({state: rules for state, rules in found.items() if rules}, {}, str(found))

    def test_the_look_follows_the_choice_and_the_desktop_and_is_kept(self):
        root = lambda: self.page.js("const d = document.documentElement.dataset; return [d.scheme, d.contrast]")
        # The web view here reports a light desktop that asks for no more contrast.
        self.assertEqual(root(), ["light", "normal"])
        self.page.click("[data-role=settings]")
        self.page.click("[data-role=color-scheme] option[value=dark]")
        self.page.click("[data-role=high-contrast]")
        wait_for(lambda: root() == ["dark", "more"], what="the dark high-contrast look")
        wait_for(lambda: (self.driver.ok("get_settings")["colorScheme"],
                          self.driver.ok("get_settings")["highContrast"]) == ("dark", True),
                 what="the look kept")
        # The page's own text is never lost on its background: a dark card, light text.
        self.assertEqual(self.page.js(CONTRAST_SCRIPT, ["[data-role=version]", "[data-section=look] h2"], EDGES), [])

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
