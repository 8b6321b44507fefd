# SPDX-License-Identifier: Apache-2.0
"""What the skin's art generators share: where the SVG sources go, how one
is written, and the window's palette and font."""
import os

ART = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skin", "Default", "art")

# The window's palette: a deep blue night with a cool-to-warm signal ramp.
INK = "#0B1422"
MUTED = "#7F95B2"
TEXT = "#EAF4FF"
CYAN = "#27C6F2"
AMBER = "#FFC24A"
CORAL = "#FF6A4D"
FONT = "WenQuanYi Micro Hei, Noto Sans CJK SC, sans-serif"


def svg(width, height, body, defs=""):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n'
            + (f"<defs>{defs}</defs>\n" if defs else "") + body + "\n</svg>\n")


def write(name, content):
    os.makedirs(ART, exist_ok=True)
    with open(os.path.join(ART, name + ".svg"), "w", encoding="utf-8") as f:
        f.write(content)
