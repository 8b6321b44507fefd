#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Draws the small images of the sample skin (tests/fixtures/skin/).

Plain colours and shapes, so picture tests can name the colour expected at a
point. Run it again after changing a drawing; the PNGs are committed."""
import os
import struct
import sys
import zlib


def png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a)"""
    rows = b""
    for y in range(height):
        rows += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    data = (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def solid(rgba, border=None):
    def f(x, y, w, h):
        if border and (x in (0, w - 1) or y in (0, h - 1)):
            return border
        return rgba
    return f


def main(out):
    os.makedirs(out, exist_ok=True)
    # A 16x16 two-tone checker: tiling shows as a repeating pattern.
    png(f"{out}/bg_tile.png", 16, 16,
        lambda x, y: (40, 60, 90, 255) if (x < 8) == (y < 8) else (50, 75, 110, 255))
    # The default theme tile.
    png(f"{out}/skin_image1.png", 8, 8,
        lambda x, y: (200, 200, 210, 255) if (x + y) % 2 else (190, 190, 200, 255))
    states = {
        "btn_normal": (30, 120, 200, 255),
        "btn_hot": (60, 160, 240, 255),
        "btn_pushed": (20, 80, 150, 255),
        "btn_disabled": (128, 128, 128, 255),
    }
    for name, rgba in states.items():
        f = solid(rgba, (255, 255, 255, 255))
        png(f"{out}/{name}.png", 40, 20, lambda x, y, f=f: f(x, y, 40, 20))
    # The needle points up: opaque red in its upper half, clear below.
    png(f"{out}/needle.png", 8, 60,
        lambda x, y: (230, 30, 30, 255) if y < 30 else (0, 0, 0, 0))
    png(f"{out}/progress_bk.png", 20, 12, lambda x, y: (60, 60, 60, 255))
    png(f"{out}/progress_fore.png", 20, 12, lambda x, y: (40, 200, 80, 255))
    # A white disc on a clear square: alpha at the edge and outside.
    png(f"{out}/icon.png", 32, 32,
        lambda x, y: (255, 255, 255, 255) if (x - 15.5) ** 2 + (y - 15.5) ** 2 < 15 ** 2
        else (0, 0, 0, 0))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else
         os.path.join(os.path.dirname(__file__), "..", "tests", "fixtures", "skin"))
