#!/usr/bin/env python3
"""Draws an SVG icon at the sizes Windows asks for (rsvg-convert, Debian's librsvg2-bin) and
packs the pictures into one .ico file, each size as a PNG.

    tools/make-ico.py ICON.svg OUT.ico [--stroke COLOUR]

--stroke draws every stroke in COLOUR instead (the light icon for a dark taskbar)."""

import argparse
import re
import struct
import subprocess
import sys

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)


def draw(svg, size):
    return subprocess.run(["rsvg-convert", "--width", str(size), "--height", str(size),
                           "--format", "png"], input=svg, capture_output=True, check=True).stdout


def ico(pictures):
    header = struct.pack("<HHH", 0, 1, len(pictures))
    offset = len(header) + 16 * len(pictures)
    entries, data = b"", b""
    for size, png in pictures:
        side = 0 if size >= 256 else size  # 0 means 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    return header + entries + data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("svg")
    parser.add_argument("out")
    parser.add_argument("--stroke")
    options = parser.parse_args()
    with open(options.svg, "rb") as file:
        svg = file.read()
    if options.stroke:
        svg = re.sub(rb'stroke="#[0-9a-fA-F]{6}"', b'stroke="' + options.stroke.encode() + b'"', svg)
    with open(options.out, "wb") as file:
        file.write(ico([(size, draw(svg, size)) for size in SIZES]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
