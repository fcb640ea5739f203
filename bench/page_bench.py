"""How fast the page draws a full list of 500 entries: from a reload to the list painted, from
a keystroke in the search box to the filtered list painted (the 120 ms the page waits for
more typing left out), and frames per second while the list scrolls, plus the weight of the
built page. The figures are printed and written to
build/release/page-figures.txt. Usage: bench/page_bench.py (after a release build)."""

import os
import statistics
import sys
import time
import unittest

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
from desktop import BUILD_DIR, Desktop, WebDriver, wait_for  # noqa: E402
from page_helpers import Page, record, write_history, write_long_text_history  # noqa: E402
FIGURES = os.path.join(BUILD_DIR, "page-figures.txt")
ROUNDS = 7

# Resolves once the list shows `count` entries (a long list draws only the cards in view: then
# its first card is the newest entry) and the frame that shows them has been drawn. A check
# made in a frame's callback sees what that frame will paint, so the next frame's callback
# comes after the paint; a check made outside one waits for one frame more.
PAINTED = """
const painted = (count, first) => new Promise((resolve) => {
  const shown = () => {
    const cards = document.querySelectorAll('[data-role=list] > [role=option]');
    return cards.length === count || (cards.length > 0 && cards.length < count &&
                                      cards[0].dataset.id === String(first)) ||
           (count === 0 && document.querySelector('[data-role=empty]'));
  };
  const after = () => requestAnimationFrame(() => resolve(performance.now()));
  const check = () => (shown() ? after() : requestAnimationFrame(check));
  if (shown()) requestAnimationFrame(after); else requestAnimationFrame(check);
});
"""


def history(now):
    records = []
    for i in range(1, 501):
        words = " ".join(f"word{(i * 7 + k) % 97}" for k in range(8 + i % 40))
        if i % 10 == 0:
            records.append(record(i, "text", f"needle {i} {words}", now - i * 60_000))
        elif i % 10 == 3:
            records.append(record(i, "link", f"https://example.org/{i}/{words[:40].replace(' ', '/')}", now - i * 60_000))
        elif i % 10 == 7:
            records.append(record(i, "file", f"/home/u/docs/file{i}.txt\n/home/u/docs/other{i}.pdf", now - i * 60_000))
        else:
            records.append(record(i, "text", f"entry {i}\n{words}\n{words}", now - i * 60_000))
    return records


def asset_sizes():
    dist = os.path.join(ROOT, "ui", "dist")
    sizes = {}
    for folder, _, files in os.walk(dist):
        for name in files:
            path = os.path.join(folder, name)
            sizes[os.path.relpath(path, dist)] = os.path.getsize(path)
    return sizes


# Scrolls the list by `step` pixels a frame for `frames` frames. Answers the frames per second,
# the longest frame in ms, and how many frames showed a blank band: a point of the visible
# list that no card (or the gap beside one) covers.
SCROLL = """
const [frames, step, done] = arguments;
const scroller = document.querySelector('[data-role=list-scroller]');
scroller.scrollTop = 0;
const view = scroller.getBoundingClientRect();
const probes = [view.top + 20, (view.top + view.bottom) / 2, view.bottom - 20];
const blank = () => {
  const boxes = [...document.querySelectorAll('[data-role=list] > [role=option]')]
    .map((card) => card.getBoundingClientRect());
  return probes.some((y) => !boxes.some((box) => box.top - 12 <= y && y <= box.bottom + 12));
};
const times = [];
let blanks = 0;
const next = (now) => {
  times.push(now);
  if (times.length > 1 && blank()) blanks++;
  if (times.length > frames) {
    const gaps = times.slice(1).map((t, i) => t - times[i]);
    done({fps: 1000 * frames / (times[frames] - times[0]), longest: Math.max(...gaps), blanks});
    return;
  }
  scroller.scrollTop += step;
  requestAnimationFrame(next);
};
requestAnimationFrame(next);
"""


def time_scrolling(driver, frames, step):
    return driver._request("POST", f"/session/{driver.session}/execute/async",
                           {"script": SCROLL, "args": [frames, step]})


def time_reload(driver, page, count, first):
    """Milliseconds from choosing All to the list of `count` entries painted. Favorites is empty
    here: choosing it first empties the list, and All then reloads it at once."""
    page.click("[data-category=fav]")
    page.wait_cards([])
    return driver._request("POST", f"/session/{driver.session}/execute/async", {
        "script": PAINTED + f"""const done = arguments[0];
            const start = performance.now();
            document.querySelector('[data-category=all]').click();
            painted({count}, {first}).then((end) => done(end - start));""", "args": []})


class PageSpeedTest(unittest.TestCase):
    def test_five_hundred_entries(self):
        with Desktop() as desktop:
            write_history(desktop, history(int(time.time() * 1000)))
            driver = WebDriver(desktop)
            try:
                page = Page(driver)
                newest_first = lambda: wait_for(lambda: page.card_ids()[:1] == [1], timeout=30,
                                                what="the newest card first")
                newest_first()
                reloads, keystrokes = [], []
                for _ in range(ROUNDS):
                    reloads.append(time_reload(driver, page, 500, 1))
                    # One keystroke narrows 500 cards to the 50 that hold "needle".
                    keystrokes.append(driver._request("POST", f"/session/{driver.session}/execute/async", {
                        "script": PAINTED + """const done = arguments[0];
                            const box = document.querySelector('[data-role=search]');
                            box.focus();
                            box.value = 'needle';
                            const start = performance.now();
                            box.dispatchEvent(new InputEvent('input', {bubbles: true, data: 'e'}));
                            painted(50, 10).then((end) => done(end - start - 120));""", "args": []}))
                    self.assertEqual(page.count("[data-role=list] > [role=option]"), 50)
                    page.clear("[data-role=search]")
                    newest_first()
                # Three seconds at 60 px a frame: a quick flick of the wheel, about 100 cards.
                scrolls = [time_scrolling(driver, 180, 60) for _ in range(3)]
            finally:
                driver.close()

        sizes = asset_sizes()
        fonts = sum(size for name, size in sizes.items() if name.endswith(".woff2"))
        lines = [
            f"500 entries, {ROUNDS} rounds, median (min-max) in ms:",
            f"  reload to list painted:           {statistics.median(reloads):.0f} ({min(reloads):.0f}-{max(reloads):.0f})",
            f"  keystroke to filtered list painted, 120 ms wait left out: "
            f"{statistics.median(keystrokes):.0f} ({min(keystrokes):.0f}-{max(keystrokes):.0f})",
            "scrolling 180 frames at 60 px a frame, per run: "
            + ", ".join(f"{s['fps']:.1f} fps (longest frame {s['longest']:.0f} ms, "
                        f"{s['blanks']} with a blank band)" for s in scrolls),
            f"built page: {sum(sizes.values())} bytes in {len(sizes)} files "
            f"(fonts {fonts} in {sum(n.endswith('.woff2') for n in sizes)} files)",
            *(f"  {name}: {size}" for name, size in sorted(sizes.items())),
        ]
        REPORT.extend(lines)

    def test_one_five_megabyte_text_among_two_hundred(self):
        with Desktop() as desktop:
            write_long_text_history(desktop, 5_000_000)
            driver = WebDriver(desktop)
            try:
                page = Page(driver)
                wait_for(lambda: page.card_ids()[:1] == [1], timeout=60, what="the long text's card")
                reloads = []
                for _ in range(ROUNDS):
                    reloads.append(time_reload(driver, page, 200, 1))
            finally:
                driver.close()
        REPORT.append(f"one 5 MB text among 200 entries, reload to list painted, median (min-max) in ms: "
                      f"{statistics.median(reloads):.0f} ({min(reloads):.0f}-{max(reloads):.0f})")


REPORT = []


def tearDownModule():
    with open(FIGURES, "w") as file:
        file.write("\n".join(REPORT) + "\n")
    print("\n" + "\n".join(REPORT))


if __name__ == "__main__":
    unittest.main()
