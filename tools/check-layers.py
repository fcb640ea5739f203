#!/usr/bin/env python3
"""Fails when a folder of src/ includes a folder above it. The floors, bottom to top:

    common -> platform -> store, settings -> clipboard, hotkeys, update -> shell -> commands
           -> one folder per program: linux, windows, memory (the tests' stand-in)
           -> linux_window: the Linux program's window and page (GTK and WebKitGTK)

A folder uses its own files and the floors below; news goes up through callbacks. Folders on
the same floor do not use each other, and no program folder uses another one."""

import os
import re
import sys

FLOORS = [["common"], ["platform"], ["store", "settings"], ["clipboard", "hotkeys", "update"],
          ["shell"], ["commands"], ["linux", "windows", "memory"], ["linux_window"]]
FLOOR = {folder: level for level, folders in enumerate(FLOORS) for folder in folders}
INCLUDE = re.compile(r'\s*#\s*include\s*"([^"/]+)/')


def violations(src):
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            parts = os.path.relpath(path, src).split(os.sep)
            if len(parts) == 1:
                continue  # main.cpp picks the program: it may use anything
            folder = parts[0]
            if folder not in FLOOR:
                yield f"{path}: the folder {folder}/ has no floor; add it to tools/check-layers.py"
                continue
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match or match.group(1) == folder or match.group(1) not in FLOOR:
                        continue
                    used = match.group(1)
                    if FLOOR[used] >= FLOOR[folder]:
                        yield f"{path}:{number}: {folder}/ includes {used}/, which is not below it"


def main():
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    found = list(violations(os.path.normpath(src)))
    for line in found:
        print(line)
    print(f"layers: {len(found)} includes pointing up or sideways" if found else "layers: every include points down")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
