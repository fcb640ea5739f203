#!/usr/bin/env python3
"""Figures of the real program under Xvfb, each printed with the machine's load: copy to
entry stored (percentiles), a storm of 200 copies 20 ms apart from one X client (kept, in
order), idle CPU with the window hidden (a text, then a 4K picture on the clipboard; the first
30 s, and 30 s more once a minute has passed), PSS of the program's own process tree (shown,
hidden, right after a 4K capture and 10 s later) and start to the window and to the list drawn
with 200 and 5000 entries, and the page's web process let go after a hide (PSS, and show to the
list drawn again), Alt+V to the window shown with 200 and 5000 entries, and PSS with one 10 MB
text in the history. The history is seeded by writing its file; a capture that does not come is
reported as missed, never waited on for long. Usage: bench/desktop_bench.py [--idle-seconds N]
[--settle-seconds N] [--only capture|release|window|start]."""

import argparse
import ctypes
import json
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
from capture_test import png_bytes  # noqa: E402
from desktop import (HOSTILE_OWNER, PROGRAM, Desktop, WebDriver, process_name,  # noqa: E402
                     process_tree)
from page_helpers import record, write_history, write_long_text_history  # noqa: E402


def load():
    return "load %.2f %.2f %.2f" % os.getloadavg()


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


def cpu_seconds(pids):
    def user_and_system(stat):
        fields = stat.rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    return sum_over(pids, "stat", user_and_system) / os.sysconf("SC_CLK_TCK")


def thread_times(pids):
    """CPU time of each live thread of the processes, in nanoseconds (the clock ticks of
    /proc/<pid>/stat are 10 ms, too coarse for an idle program)."""
    times = {}
    for pid in pids:
        try:
            for thread in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{thread}/schedstat") as schedstat:
                    times[int(thread)] = int(schedstat.read().split()[0])
        except OSError:
            pass
    return times


def running_seconds_between(before, after):
    """CPU time used between two thread_times readings by the threads alive at the second (a
    thread that ended in between is left out: pool threads end after a few idle seconds)."""
    return sum(now - before.get(thread, 0) for thread, now in after.items()) / 1e9


def idle_figures(program, what, seconds, settle_seconds):
    """CPU of the tree over the first `seconds` after the last activity, and over as long again
    once `settle_seconds` have passed (WebKit's collectors run for a while after any work)."""
    for label, wait in (("first", 0), ("settled", settle_seconds)):
        time.sleep(wait)
        pids = process_tree(program.pid)
        before, started = thread_times(pids), time.monotonic()
        time.sleep(seconds)
        share = running_seconds_between(before, thread_times(pids)) / (time.monotonic() - started)
        after = "" if label == "first" else f", {wait + seconds:.0f} s on"
        print(f"idle CPU, window hidden, {what}: {100 * share:.4f} % of a core over "
              f"{seconds:.0f} s{after} ({label}; {len(pids)} processes; {load()})")


def pss_mib(pids):
    return sum_over(pids, "smaps_rollup", lambda rollup: sum(
        int(line.split()[1]) for line in rollup.splitlines() if line.startswith("Pss:"))) / 1024


def per_process(pids, figure, unit):
    """Where a figure of the tree goes: each process's share, by name."""
    return ", ".join(f"{process_name(pid) or pid} {figure([pid]):.{1 if unit == 'MiB' else 3}f}"
                     for pid in pids) + f" {unit}"


def tree_pss(program):
    """The PSS of the program's process tree in MiB, and where it goes; one reading of each."""
    shares = {pid: pss_mib([pid]) for pid in process_tree(program.pid)}
    return sum(shares.values()), per_process(shares, lambda pids: shares[pids[0]], "MiB")


def quietly(condition, timeout, interval=0.001):
    """True once `condition` holds, False after `timeout` seconds: never raises, never hangs."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if condition():
                return True
        except (OSError, ValueError):
            pass
        time.sleep(interval)
    return False


def seed(desktop, count, days_ago=0):
    now = int(time.time() * 1000) - days_ago * 86_400_000
    write_history(desktop, [record(n, "text", f"entry number {n} " + "words " * (n % 17),
                                   now - (count - n) * 1000) for n in range(1, count + 1)])


def store_file(desktop):
    return os.path.join(desktop.data_dir, "clipboard.json")


def stamp(desktop):
    try:
        return os.stat(store_file(desktop)).st_mtime_ns
    except OSError:
        return 0


def copy_with_xclip(desktop, data, target=None):
    """Starts xclip and answers the moment it has the data, which it takes the clipboard with."""
    argv = ["xclip", "-selection", "clipboard", "-i"] + (["-t", target] if target else [])
    xclip = subprocess.Popen(argv, env=desktop.env, stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    xclip.stdin.write(data if isinstance(data, bytes) else data.encode())
    moment = time.monotonic()
    xclip.stdin.close()
    return moment


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def start_program(desktop):
    program = desktop.start([PROGRAM], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The watcher is ready once start-up has run; the window shows at the end of it.
    quietly(lambda: desktop.visible_windows("^Nimbrel$"), 30, 0.01)
    time.sleep(1)
    return program


def capture_figures(options):
    with Desktop() as desktop:
        seed(desktop, 200)
        # The page stays while these run, however long the idle windows: letting it go after
        # a long hide is measured on its own below.
        desktop.env["NIMBREL_PAGE_RELEASE_SECONDS"] = "0"
        program = start_program(desktop)
        subprocess.run([PROGRAM, "hide"], env=desktop.env, capture_output=True, timeout=20)

        latencies, missed = [], 0
        for n in range(30):
            before = stamp(desktop)
            copied = copy_with_xclip(desktop, f"latency probe {n}")
            if quietly(lambda: stamp(desktop) != before, 2):
                latencies.append((time.monotonic() - copied) * 1000)
            else:
                missed += 1
            time.sleep(0.05 + 0.1 * (n % 4))
        if latencies:
            print(f"copy -> entry stored: median {statistics.median(latencies):.1f} ms, "
                  f"p90 {percentile(latencies, 0.9):.1f} ms, max {max(latencies):.1f} ms, "
                  f"missed {missed} of 30 ({load()})")
        else:
            print(f"copy -> entry stored: every one of 30 missed ({load()})")

        storm = desktop.start([HOSTILE_OWNER, "storm", "200", "20"], stdout=subprocess.PIPE,
                              text=True)
        storm.stdout.readline()
        time.sleep(200 * 0.02 + 3)
        with open(store_file(desktop), encoding="utf-8") as file:
            kept = sorted((item["id"], int(item["text_content"].rsplit(" ", 1)[1]))
                          for item in json.load(file)
                          if (item.get("text_content") or "").startswith("storm copy "))
        numbers = [number for _, number in kept]  # in the order the entries were made
        print(f"storm, 200 copies 20 ms apart from one X client: {len(set(numbers))} kept, "
              f"{'in order' if numbers == sorted(numbers) else 'out of order'} ({load()})")
        storm.terminate()

        copy_with_xclip(desktop, "a text resting on the clipboard")
        time.sleep(3)
        idle_figures(program, "a text on the clipboard", options.idle_seconds,
                     options.settle_seconds)
        print(f"  CPU seconds since start: "
              f"{per_process(process_tree(program.pid), cpu_seconds, 's')}")

        subprocess.run([PROGRAM, "show"], env=desktop.env, capture_output=True, timeout=20)
        time.sleep(3)
        shown, where = tree_pss(program)
        print(f"  PSS shown: {where}")
        subprocess.run([PROGRAM, "hide"], env=desktop.env, capture_output=True, timeout=20)
        time.sleep(5)
        hidden, where = tree_pss(program)
        print(f"  PSS hidden: {where}")
        before = stamp(desktop)
        copy_with_xclip(desktop, png_bytes(3840, 2160), "image/png")
        stored = quietly(lambda: stamp(desktop) != before, 30, 0.01)
        after_4k, _ = tree_pss(program)
        time.sleep(10)
        later, where = tree_pss(program)
        print(f"  PSS 10 s after the 4K capture: {where}")
        print(f"PSS of the tree, 200 entries: shown {shown:.1f} MiB, hidden {hidden:.1f} MiB, "
              f"right after a 4K capture {after_4k:.1f} MiB"
              f"{'' if stored else ' (the capture was missed)'}, 10 s later {later:.1f} MiB "
              f"({load()})")

        idle_figures(program, "a 4K picture on the clipboard", options.idle_seconds,
                     options.settle_seconds)


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int)]


class ScreenArea:
    """A rectangle of the screen read straight from the X server (a few ms a look, where
    `import` takes a hundred). Read from the root window: before the window is there, it is
    the empty screen."""

    def __init__(self, display, x, y, width, height):
        self.xlib = ctypes.CDLL("libX11.so.6")
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.xlib.XGetImage.restype = ctypes.POINTER(_XImage)
        self.xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.xlib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.xlib.XOpenDisplay(display.encode())
        self.root = self.xlib.XDefaultRootWindow(self.display)
        self.box = (x, y, width, height)

    def read(self):
        z_pixmap, all_planes = 2, 0xFFFFFFFF
        image = self.xlib.XGetImage(self.display, self.root, *self.box, all_planes, z_pixmap)
        pixels = ctypes.string_at(image.contents.data,
                                  image.contents.bytes_per_line * image.contents.height)
        self.xlib.XDestroyImage(image)
        return pixels

    def close(self):
        self.xlib.XCloseDisplay(self.display)


# Where the list of cards is in the window (x, y, width, height; the window is 760 x 580): the
# header's antialiased picture may differ by a shade from one load of the page to the next.
LIST_AREA = (240, 60, 500, 470)


def list_area(desktop):
    """The list of cards of the window on screen, or None while there is none. Read from
    the root window, it is the empty screen while the window is hidden."""
    windows = desktop.visible_windows("^Nimbrel$")
    if not windows:
        return None
    shell = desktop.xdotool("getwindowgeometry", "--shell", windows[0]).stdout
    place = dict(line.split("=", 1) for line in shell.decode().split())
    x, y, width, height = LIST_AREA
    return ScreenArea(desktop.env["DISPLAY"], int(place["X"]) + x, int(place["Y"]) + y, width,
                      height)


def settled_pixels(area):
    """The list's pixels once the page has finished drawing: two looks 0.5 s apart agree."""
    before = area.read()
    for _ in range(20):
        time.sleep(0.5)
        now = area.read()
        if now == before:
            break
        before = now
    return before


def release_figures():
    """The page's web process let go after a hide (after 5 s here; 3 minutes by default)."""
    with Desktop() as desktop:
        seed(desktop, 200, days_ago=3)  # times on the cards that stay the same while measured
        desktop.env["NIMBREL_PAGE_RELEASE_SECONDS"] = "5"
        program = start_program(desktop)
        # The window comes back where it was: its list is read at the same place throughout.
        area = list_area(desktop)
        if area is None:
            print(f"page let go after a hide: the window never showed ({load()})")
            program.terminate()
            return
        drawn = settled_pixels(area)
        shown, _ = tree_pss(program)
        subprocess.run([PROGRAM, "hide"], env=desktop.env, capture_output=True, timeout=20)
        time.sleep(10)
        released, where = tree_pss(program)
        print(f"  PSS released: {where}")
        started = time.monotonic()
        subprocess.run([PROGRAM, "show"], env=desktop.env, capture_output=True, timeout=20)
        back = quietly(lambda: area.read() == drawn, 30, 0.005)
        again = (time.monotonic() - started) * 1000
        area.close()
        print(f"page let go after a hide: PSS of the tree shown {shown:.1f} MiB, hidden past "
              f"the delay {released:.1f} MiB; show -> list drawn as before "
              f"{f'{again:.0f} ms' if back else 'not in 30 s'} (the screen read every 5 ms; {load()})")
        program.terminate()


def time_to_window(desktop, rounds, ready, act):
    """The median time from act() to the window on screen; ready() prepares each round."""
    times = []
    for _ in range(rounds):
        ready()
        started = time.monotonic()
        act()
        if quietly(lambda: desktop.visible_windows("^Nimbrel$"), 30, 0.002):
            times.append((time.monotonic() - started) * 1000)
    return f"median {statistics.median(times):.0f} ms" if times else "never shown"


def window_figures():
    """Alt+V to the window on screen, and the weight of a history holding one 10 MB text."""
    for count in (200, 5000):
        with Desktop() as desktop:
            seed(desktop, count)
            program = start_program(desktop)

            def hidden():
                subprocess.run([PROGRAM, "hide"], env=desktop.env, capture_output=True,
                               timeout=20)
                quietly(lambda: not desktop.visible_windows("^Nimbrel$"), 10, 0.01)
                time.sleep(0.5)
            shown = time_to_window(desktop, 7, hidden,
                                   lambda: desktop.xdotool("key", "alt+v"))
            print(f"Alt+V -> window shown, {count} entries: {shown} ({load()})")
            program.terminate()
    with Desktop() as desktop:
        write_long_text_history(desktop, 10_000_000)
        program = start_program(desktop)
        time.sleep(3)
        total, where = tree_pss(program)
        print(f"PSS of the tree with one 10 MB text among 200 entries, shown: {total:.1f} MiB "
              f"({where}; {load()})")
        program.terminate()


def time_to_list_drawn(desktop, watch_seconds=5):
    """Milliseconds from start to the list drawn as it stays: the window's list area is read
    every few ms for `watch_seconds`; the answer is the first look from which it no longer
    changes (None when no list is drawn by then). No WebDriver: the program starts as a user
    starts it."""
    started = time.monotonic()
    program = desktop.start([PROGRAM], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not quietly(lambda: desktop.visible_windows("^Nimbrel$"), 30, 0.002):
            return None
        area = list_area(desktop)
        looks, pixels = [], b""
        try:
            while time.monotonic() - started < watch_seconds:
                pixels = area.read()
                looks.append((time.monotonic(), hash(pixels)))
                time.sleep(0.002)
        finally:
            area.close()
        # Cards bring text in many shades; an empty or blank area has a handful of colours.
        if len({pixels[i:i + 4] for i in range(0, len(pixels), 4)}) < 64:
            return None
        settled = len(looks) - 1
        while settled > 0 and looks[settled - 1][1] == looks[-1][1]:
            settled -= 1
        return (looks[settled][0] - started) * 1000
    finally:
        program.terminate()
        program.wait()


def start_figures():
    for count in (200, 5000):
        with Desktop() as desktop:
            seed(desktop, count, days_ago=3)  # card times that stay the same while watched
            programs = []

            def none_running():
                while programs:
                    program = programs.pop()
                    program.terminate()
                    program.wait()
                    time.sleep(0.3)
            window = time_to_window(desktop, 3, none_running, lambda: programs.append(
                desktop.start([PROGRAM], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)))
            none_running()
            rounds = 5
            drawn_times = [time_to_list_drawn(desktop) for _ in range(rounds)]
            drawn_times = [t for t in drawn_times if t is not None]
            list_drawn = (f"median {statistics.median(drawn_times):.0f} ms "
                          f"({min(drawn_times):.0f}-{max(drawn_times):.0f}, drawn in "
                          f"{len(drawn_times)} of {rounds})" if drawn_times else "never drawn")
            started = time.monotonic()
            page = WebDriver(desktop)
            drawn = quietly(lambda: page.script(
                "return document.querySelectorAll('[data-role=list] > [role=option]').length") > 0,
                30, 0.01)
            to_list = (time.monotonic() - started) * 1000
            page.close()
            print(f"start -> window shown, {count} entries: {window}; start -> list drawn "
                  f"(the screen watched): {list_drawn}; start -> list drawn "
                  f"(through WebKitWebDriver): "
                  f"{f'{to_list:.0f} ms' if drawn else 'not drawn in 30 s'} ({load()})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--idle-seconds", type=float, default=30)
    parser.add_argument("--settle-seconds", type=float, default=60)
    parser.add_argument("--only", choices=("capture", "release", "window", "start"),
                        help="just the capture, idle and memory figures, the page let go after "
                        "a hide, Alt+V and a 10 MB text, or the start")
    options = parser.parse_args()
    if options.only in (None, "capture"):
        capture_figures(options)
    if options.only in (None, "release"):
        release_figures()
    if options.only in (None, "window"):
        window_figures()
    if options.only in (None, "start"):
        start_figures()


if __name__ == "__main__":
    main()
