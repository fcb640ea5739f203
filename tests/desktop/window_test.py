"""The window, the hotkeys, the second start, copying back and pasting into another window."""

import ctypes
import os
import select
import subprocess
import time
import unittest

from desktop import KEY_GRAB, KEY_SINK, PROGRAM, TEXT_VIEW, Desktop, WebDriver, sink_paste, wait_for


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop().__enter__()
        self.addCleanup(self.desktop.__exit__, None, None, None)
        self.page = WebDriver(self.desktop)
        self.addCleanup(self.page.close)
        self.page.record_events()
        self.window_visible(True)

    def window_visible(self, visible):
        wait_for(lambda: bool(self.desktop.visible_windows("^Nimbrel$")) == visible,
                 what="the window " + ("shown" if visible else "hidden"))

    def paste_from(self, window, text):
        """Captures `text`, then, as the user in `window`, summons Nimbrel and pastes it."""
        self.desktop.xclip_in(text)
        wait_for(lambda: len(self.page.ok("list_items")) == 1, what="the capture")
        entry = self.page.ok("list_items")[0]
        self.desktop.xdotool("windowfocus", "--sync", window)
        self.desktop.xdotool("key", "alt+v")
        self.window_visible(True)
        self.page.ok("paste_item", {"id": entry["id"]})
        self.window_visible(False)

    def started_client(self, program, title):
        """Another program's window that says "ready <window id>" once mapped."""
        client = self.desktop.start([program, title], stdout=subprocess.PIPE, text=True)
        ready = client.stdout.readline().split()
        self.assertEqual(ready[0], "ready")
        return client, ready[1]

    def shown_events(self):
        return [name for name, _ in self.page.events() if name == "nimbrel:shown"]

    def test_second_start_hands_over_and_brings_the_window_up(self):
        self.page.ok  # the page is up
        self.page.script("window.nimbrel.hideWindow()")
        self.window_visible(False)
        started = time.monotonic()
        second = self.desktop.run([PROGRAM], timeout=15)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertLess(time.monotonic() - started, 5)
        self.window_visible(True)
        wait_for(lambda: len(self.shown_events()) == 1, what="nimbrel:shown")
        self.assertEqual(self.page.events()[-1], ("nimbrel:shown", None))

    def test_main_hotkey_toggles_the_window(self):
        self.desktop.xdotool("key", "alt+v")
        self.window_visible(False)
        self.desktop.xdotool("key", "alt+v")
        self.window_visible(True)
        wait_for(lambda: len(self.shown_events()) == 1, what="nimbrel:shown")

    def test_copy_from_the_history_reaches_the_clipboard_without_a_capture(self):
        self.desktop.xclip_in("first entry")
        wait_for(lambda: len(self.page.ok("list_items")) == 1, what="the capture")
        self.desktop.xclip_in("second entry")
        wait_for(lambda: len(self.page.ok("list_items")) == 2, what="the capture")
        first = self.page.ok("list_items")[1]
        changed_before = len([e for e in self.page.events() if e[0] == "nimbrel:changed"])

        self.page.ok("copy_item", {"id": first["id"]})
        self.assertEqual(self.desktop.xclip_out().decode(), "first entry")
        time.sleep(1.0)
        items = self.page.ok("list_items")
        self.assertEqual([item["textContent"] for item in items], ["first entry", "second entry"])
        self.assertEqual(items[0]["copyCount"], 2)
        self.assertEqual(len([e for e in self.page.events() if e[0] == "nimbrel:changed"]),
                         changed_before)

    def test_a_file_entry_copied_back_stays_a_file_entry(self):
        self.desktop.xclip_in("file:///tmp/a%20b.txt\r\nfile:///tmp/c.txt\r\n", target="text/uri-list")
        wait_for(lambda: len(self.page.ok("list_items")) == 1, what="the capture")
        (entry,) = self.page.ok("list_items")
        self.assertEqual(entry["kind"], "file")
        self.page.ok("copy_item", {"id": entry["id"]})
        time.sleep(1.0)  # three watcher cycles over the program's own offer, text included
        (after,) = self.page.ok("list_items")
        self.assertEqual((after["id"], after["kind"], after["textContent"]),
                         (entry["id"], "file", "/tmp/a b.txt\n/tmp/c.txt"))

    def test_paste_types_into_the_window_the_user_came_from(self):
        sink, window = self.started_client(KEY_SINK, "key sink")
        self.paste_from(window, "words to paste")
        text, seen = sink_paste(sink)
        self.assertEqual(text, "words to paste", f"the sink saw {seen}")
        self.assertIn("key shift+insert", seen)

    def test_paste_borrows_a_key_the_keymap_lacks(self):
        # A virtual keyboard's small keymap may have no Insert key: a spare key code is bound to
        # it for the paste.
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                               ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.desktop.env["DISPLAY"].encode())
        insert = x11.XStringToKeysym(b"Insert")
        x11.XChangeKeyboardMapping(display, x11.XKeysymToKeycode(display, insert), 1,
                                   ctypes.byref(ctypes.c_ulong(0)), 1)
        x11.XSync(display, 0)
        self.addCleanup(x11.XCloseDisplay, display)
        self.assertEqual(x11.XKeysymToKeycode(display, insert), 0)

        sink, window = self.started_client(KEY_SINK, "key sink")
        self.paste_from(window, "words through a borrowed key")
        text, seen = sink_paste(sink)
        self.assertEqual(text, "words through a borrowed key", f"the sink saw {seen}")

    def test_paste_reaches_a_terminal(self):
        # In a terminal Ctrl+V is "literal next"; Shift+Insert pastes the primary selection.
        out = os.path.join(self.desktop.home, "typed")
        self.desktop.start(["xterm", "-title", "terminal", "-e", "sh", "-c",
                            f'read line; printf "%s" "$line" > {out}'],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        (terminal,) = wait_for(lambda: self.desktop.visible_windows("^terminal$"), what="xterm")
        self.paste_from(terminal, "echo words for the terminal")
        time.sleep(0.5)
        self.desktop.xdotool("key", "Return")
        wait_for(lambda: os.path.exists(out) and open(out).read() == "echo words for the terminal",
                 what="the entry typed in the terminal")

    def test_paste_reaches_a_gtk_text_view(self):
        view, window = self.started_client(TEXT_VIEW, "gtk text view")
        self.paste_from(window, "words for GTK")
        readable, _, _ = select.select([view.stdout], [], [], 10)
        self.assertTrue(readable, "nothing was pasted into the text view")
        self.assertEqual(view.stdout.readline().strip(), "text words for GTK")

    def test_a_hotkey_another_program_holds_is_refused_with_the_reason(self):
        grab = self.desktop.start([KEY_GRAB, "b"], stdout=subprocess.PIPE, text=True)
        self.assertEqual(grab.stdout.readline().strip(), "ready")
        status, message = self.page.invoke("set_shortcut", {"modifiers": ["alt"], "key": "b"})
        self.assertEqual(status, "error")
        self.assertTrue(message.startswith("注册失败（可能被其它程序占用）："), message)
        # The old hotkey still works, and the settings still name it.
        self.assertEqual(self.page.ok("get_settings")["shortcutKey"], "v")
        self.desktop.xdotool("key", "alt+v")
        self.window_visible(False)

    def test_a_hotkey_held_at_start_is_shown_as_not_active_and_said_once(self):
        self.page.close()
        self.desktop.run([PROGRAM, "quit"])
        wait_for(lambda: self.desktop.run([PROGRAM, "hide"]).returncode == 1, what="the program to end")
        grab = self.desktop.start([KEY_GRAB, "v"], stdout=subprocess.PIPE, text=True)
        self.assertEqual(grab.stdout.readline().strip(), "ready")
        headless = self.desktop.start([PROGRAM, "--headless"], stderr=subprocess.PIPE, text=True)
        said = headless.stderr.readline().strip()
        self.assertTrue(said.startswith("Nimbrel: the main hotkey is not active: 注册失败（可能被其它程序占用）："),
                        said)
        self.desktop.run([PROGRAM, "quit"])
        headless.wait(timeout=10)

        page = WebDriver(self.desktop)
        self.addCleanup(page.close)
        # Not shown as if it worked: the sidebar and the settings view say it is off, and why.
        off = "[data-role=hotkey-caps-off]"
        wait_for(lambda: page.script(f"return !!document.querySelector('{off}')"),
                 what="the hotkey shown as not active")
        self.assertFalse(page.script("return !!document.querySelector('[data-role=hotkey-caps]')"))
        self.assertTrue(page.script("return !!document.querySelector('[data-role=pin-caps]')"))
        page.script("document.querySelector('[data-role=settings]').click()")
        reason = wait_for(lambda: page.script(
            "const p = document.querySelector('[data-role=hotkey-problem-main]');"
            "return p && p.textContent"), what="the reason in the settings view")
        # In the page's language (English here), not in the words the program wrote.
        self.assertIn("Could not register the hotkey (another program may be using it)", reason)
        # Another hotkey chosen: in force, and shown so.
        self.assertEqual(page.invoke("set_shortcut", {"modifiers": ["alt"], "key": "c"})[0], "ok")
        self.assertEqual(page.ok("get_hotkeys"), {"main": None, "pin": None})

    def test_restart_ends_this_process_and_starts_the_program_again(self):
        def program_pids():
            """The program's processes on this test's desktop."""
            found = self.desktop.run(["pgrep", "-f", f"^{PROGRAM}( |$)"], text=True).stdout.split()
            mine = set()
            for pid in found:
                try:
                    with open(f"/proc/{pid}/environ", "rb") as environ:
                        if f"HOME={self.desktop.home}\0".encode() in environ.read():
                            mine.add(int(pid))
                except OSError:
                    pass
            return mine

        (first,) = program_pids()
        # The call goes out after this script has answered: the program may be gone before
        # the answer would reach the driver.
        self.page.script("setTimeout(() => window.nimbrel.invoke('restart_app'), 100); return null")
        wait_for(lambda: first not in program_pids(), what="the first process to end")
        (second,) = wait_for(program_pids, timeout=10, what="the restarted program")
        self.assertNotEqual(second, first)
        self.window_visible(True)


class WindowManagerTest(unittest.TestCase):
    """Under a real window manager (openbox), showing the window brings it over the others."""

    def test_the_hotkey_and_a_second_start_bring_the_window_over_other_windows(self):
        with Desktop() as desktop:
            desktop.start(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in desktop.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], text=True).stdout, what="openbox")
            page = WebDriver(desktop)
            try:
                (window,) = wait_for(lambda: desktop.visible_windows("^Nimbrel$"), what="the window")
                sink = desktop.start([KEY_SINK, "other program"], stdout=subprocess.PIPE, text=True)
                other = sink.stdout.readline().split()[1]

                def on_top():
                    stacking = desktop.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], text=True).stdout
                    return [int(w, 16) for w in stacking.split("#")[1].split(",")][-1]

                wait_for(lambda: on_top() == int(other), what="the other program on top")
                desktop.xdotool("key", "alt+v")
                wait_for(lambda: on_top() == int(window), what="Nimbrel over the other program")
                desktop.xdotool("windowactivate", "--sync", other)
                wait_for(lambda: on_top() == int(other), what="the other program on top again")
                self.assertEqual(desktop.run([PROGRAM], timeout=15).returncode, 0)  # a second start
                wait_for(lambda: on_top() == int(window), what="Nimbrel over the other program")
            finally:
                page.close()


if __name__ == "__main__":
    unittest.main()
