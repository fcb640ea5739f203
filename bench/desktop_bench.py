#!/usr/bin/env python3
"""Figures of the real program under Xvfb: start-up to a shown window with its list, capture
latency from a copy to the event at the page, idle CPU and memory (PSS) of the whole process
tree with a 4K picture on the clipboard. Usage: bench/desktop_bench.py [--idle-seconds N]."""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "desktop"))
from desktop import PROGRAM, Desktop, WebDriver, wait_for  # noqa: E402
from capture_test import png_bytes  # noqa: E402


def tree(pid):
    """The process and all its descendants."""
    found, queue = [], [pid]
    while queue:
        current = queue.pop()
        found.append(current)
        try:
            with open(f"/proc/{current}/task/{current}/children") as children:
                queue += [int(child) for child in children.read().split()]
        except OSError:
            pass
    return found


def sum_over(pids, file_name, value_of):
    """Adds up value_of(text of /proc/<pid>/<file_name>) over the processes still there."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/{file_name}") as file:
                total += value_of(file.read())
        except OSError:
            pass
    return total


def cpu_ticks(pids):
    def user_and_system(stat):
        fields = stat.rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    return sum_over(pids, "stat", user_and_system)


def pss_kib(pids):
    return sum_over(pids, "smaps_rollup", lambda rollup: sum(
        int(line.split()[1]) for line in rollup.splitlines() if line.startswith("Pss:")))


def start_to_window(desktop, runs=5):
    """Milliseconds from exec to the window mapped, with the history already holding 200 entries."""
    times = []
    for _ in range(runs):
        started = time.monotonic()
        program = desktop.start([PROGRAM], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: desktop.visible_windows("^Nimbrel$"), interval=0.005, what="window")
        times.append((time.monotonic() - started) * 1000)
        program.terminate()
        program.wait()
        time.sleep(0.3)
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--idle-seconds", type=float, default=60)
    options = parser.parse_args()

    for compositing_off in (True, False):
        with Desktop() as desktop:
            if not compositing_off:
                desktop.env.pop("WEBKIT_DISABLE_COMPOSITING_MODE")
            label = "compositing off" if compositing_off else "compositing on"
            page = WebDriver(desktop)
            for n in range(200):
                desktop.xclip_in(f"entry number {n} " + "words " * (n % 17))
                time.sleep(0.32)
            wait_for(lambda: len(page.ok("list_items")) == 200, what="200 entries")

            # Capture latency: the copy's moment against the event's arrival at the page.
            page.script("""window.__arrivals = [];
                window.nimbrel.listen('nimbrel:changed',
                    () => window.__arrivals.push(performance.timeOrigin + performance.now()));""")
            latencies = []
            for n in range(15):
                before = time.time() * 1000
                desktop.xclip_in(f"latency probe {n}")
                wait_for(lambda: len(page.script("return window.__arrivals")) == n + 1, what="event")
                latencies.append(page.script("return window.__arrivals")[-1] - before)
                time.sleep(0.13 * (n % 3))  # land at different points of the watch interval

            desktop.xclip_in(png_bytes(3840, 2160), "image/png")
            wait_for(lambda: page.ok("list_items", {"limit": 1})[0]["kind"] == "image",
                     timeout=30, what="the 4K capture")
            root = int(subprocess.run(["pgrep", "-n", "-f", f"^{PROGRAM} --automation"],
                                      capture_output=True, text=True).stdout.split()[0])
            time.sleep(2)
            pids = tree(root)
            ticks_before, started = cpu_ticks(pids), time.monotonic()
            time.sleep(options.idle_seconds)
            ticks = cpu_ticks(tree(root)) - ticks_before
            elapsed = time.monotonic() - started
            hz = os.sysconf("SC_CLK_TCK")
            print(f"[{label}] processes in the tree: {len(pids)}")
            print(f"[{label}] capture latency ms: median {statistics.median(latencies):.0f}, "
                  f"min {min(latencies):.0f}, max {max(latencies):.0f}")
            print(f"[{label}] idle CPU over {elapsed:.0f} s with a 4K image on the clipboard: "
                  f"{100 * ticks / hz / elapsed:.2f} % of one core")
            print(f"[{label}] PSS of the tree: {pss_kib(tree(root)) / 1024:.1f} MiB "
                  f"(program alone {pss_kib([root]) / 1024:.1f} MiB)")
            page.close()
            time.sleep(0.5)
            if compositing_off:
                times = start_to_window(desktop)
                print(f"[{label}] start to window shown, 200 entries: median "
                      f"{statistics.median(times):.0f} ms (runs: {', '.join(f'{t:.0f}' for t in times)})")
                started = time.monotonic()
                page = WebDriver(desktop)
                wait_for(lambda: page.script("return document.querySelectorAll('li').length") >= 200,
                         interval=0.01, what="the list")
                print(f"[{label}] start to the list drawn, through WebKitWebDriver: "
                      f"{(time.monotonic() - started) * 1000:.0f} ms")
                page.close()


if __name__ == "__main__":
    main()
