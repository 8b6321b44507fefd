#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the vector sources of the main window's page-0 art into
skin/Default/art/ (one SVG per PNG of the skin, drawn at the PNG's pixel
size; the build renders them). The dial's pieces share one geometry, so they
are generated together here rather than drawn one by one; edit the palette or
the geometry below and run the script again. Page-1 art is drawn by hand and
left alone.

    python3 scripts/make_skin_art.py
"""
import math

from skin_art_common import AMBER, CORAL, CYAN, FONT, INK, MUTED, TEXT, svg, write

# The dial page's own colours beside the window's palette.
PANEL_TOP = "#15263D"
PANEL_BOTTOM = "#0C1727"
LINE = "#24384F"
BLUE = "#1A7FD8"
GREEN = "#3FE08E"

# The dial: 240 x 240, centre in the middle. Scale angle 0 points down-left
# and the scale turns clockwise; the needle control is turned by the scale
# angle about its centre, so the needle is drawn at scale angle 0.
DIAL = 240
C = DIAL / 2
ZERO = -139.0  # screen angle of scale 0, degrees clockwise from straight up
FULL = 278.0
SEGMENTS = 24
SEGMENT_SPAN = 270.0 / SEGMENTS


def polar(radius, scale_angle):
    a = math.radians(ZERO + scale_angle)
    return C + radius * math.sin(a), C - radius * math.cos(a)


def arc_band(r_in, r_out, a0, a1):
    """A closed band between two radii from scale angle a0 to a1."""
    large = 1 if a1 - a0 > 180 else 0
    x0, y0 = polar(r_out, a0)
    x1, y1 = polar(r_out, a1)
    x2, y2 = polar(r_in, a1)
    x3, y3 = polar(r_in, a0)
    return (f"M{x0:.2f},{y0:.2f} A{r_out},{r_out} 0 {large} 1 {x1:.2f},{y1:.2f} "
            f"L{x2:.2f},{y2:.2f} A{r_in},{r_in} 0 {large} 0 {x3:.2f},{y3:.2f} Z")


def mix(c0, c1, t):
    a = [int(c0[i:i + 2], 16) for i in (1, 3, 5)]
    b = [int(c1[i:i + 2], 16) for i in (1, 3, 5)]
    return "#" + "".join(f"{round(x + (y - x) * t):02X}" for x, y in zip(a, b))


def ramp(t):
    """Cool at the slow end, warm at the fast end."""
    if t < 0.5:
        return mix(CYAN, GREEN, t * 2)
    return mix(GREEN, AMBER, (t - 0.5) * 2)


# The window's backdrop, in window coordinates. The dial repeats the part
# it covers, so its images are opaque and the engine copies them instead of
# blending them on every frame.
DIAL_X, DIAL_Y = 51, 44


def backdrop(dx=0, dy=0):
    defs = (f'<linearGradient id="g" gradientUnits="userSpaceOnUse" x1="0" y1="{-dy}" x2="0" '
            f'y2="{520 - dy}">'
            f'<stop offset="0" stop-color="{PANEL_TOP}"/><stop offset="1" stop-color="{PANEL_BOTTOM}"/>'
            f'</linearGradient>'
            f'<radialGradient id="glow" gradientUnits="userSpaceOnUse" cx="{171 - dx}" '
            f'cy="{156 - dy}" r="{0.55 * math.hypot(342, 520) / math.sqrt(2):.2f}">'
            f'<stop offset="0" stop-color="#1E3A5C" stop-opacity="0.9"/>'
            f'<stop offset="1" stop-color="#1E3A5C" stop-opacity="0"/></radialGradient>')
    body = (f'<rect x="{-dx}" y="{-dy}" width="342" height="520" fill="url(#g)"/>'
            f'<rect x="{-dx}" y="{-dy}" width="342" height="520" fill="url(#glow)"/>')
    return defs, body


def background():
    defs, body = backdrop()
    body = (body +
            f'<rect width="342" height="30" fill="{INK}" fill-opacity="0.75"/>'
            f'<rect y="29.5" width="342" height="1" fill="{LINE}"/>'
            f'<rect y="490" width="342" height="30" fill="{INK}" fill-opacity="0.55"/>'
            f'<rect y="490" width="342" height="1" fill="{LINE}"/>'
            # the mark in the title band: three rising bars
            f'<rect x="10" y="17" width="3" height="6" rx="1" fill="{CYAN}"/>'
            f'<rect x="15" y="13" width="3" height="10" rx="1" fill="{GREEN}"/>'
            f'<rect x="20" y="8" width="3" height="15" rx="1" fill="{AMBER}"/>')
    write("SpeedTest_bg", svg(342, 520, body, defs))


def dial(name, rim, face_top, glow):
    back_defs, back = backdrop(DIAL_X, DIAL_Y)
    defs = back_defs + (f'<radialGradient id="face" cx="0.5" cy="0.42" r="0.6">'
            f'<stop offset="0" stop-color="{face_top}"/><stop offset="1" stop-color="{INK}"/>'
            f'</radialGradient>'
            f'<linearGradient id="rim" x1="0" y1="0" x2="0" y2="1">'
            f'<stop offset="0" stop-color="{rim}"/><stop offset="1" stop-color="{rim}" stop-opacity="0.25"/>'
            f'</linearGradient>')
    body = back + (f'<circle cx="{C}" cy="{C}" r="117" fill="url(#face)" stroke="url(#rim)" stroke-width="2"/>'
            f'<circle cx="{C}" cy="{C}" r="60" fill="{INK}" fill-opacity="0.55" '
            f'stroke="{LINE}" stroke-width="1"/>')
    if glow:
        body += (f'<circle cx="{C}" cy="{C}" r="114" fill="none" stroke="{CYAN}" '
                 f'stroke-opacity="0.35" stroke-width="5"/>')
    write(name, svg(DIAL, DIAL, body, defs))


LABELS = [(0, "0"), (45, "64"), (90, "128"), (135, "256"), (180, "512"), (225, "1M"),
          (270, "5M")]


def scale(name, outer):
    parts = []
    # a faint track under the segments
    parts.append(f'<path d="{arc_band(98, 110, 0, 270)}" fill="{LINE}" '
                 f'fill-opacity="{0.9 if outer else 0.55}"/>')
    for k in range(0, 49):
        a = k * 270 / 48
        major = k % 8 == 0
        r0 = 86 if major else 90
        x0, y0 = polar(r0, a)
        x1, y1 = polar(95, a)
        parts.append(f'<line x1="{x0:.2f}" y1="{y0:.2f}" x2="{x1:.2f}" y2="{y1:.2f}" '
                     f'stroke="{TEXT if major else MUTED}" stroke-opacity="{0.9 if major else 0.5}" '
                     f'stroke-width="{2 if major else 1}" stroke-linecap="round"/>')
    for a, text in LABELS:
        x, y = polar(75, a)
        colour = ramp(a / 270) if outer else MUTED
        parts.append(f'<text x="{x:.2f}" y="{y + 4:.2f}" font-family="{FONT}" font-size="11" '
                     f'font-weight="bold" fill="{colour}" text-anchor="middle">{text}</text>')
    if outer:
        parts.append(f'<circle cx="{C}" cy="{C}" r="113" fill="none" stroke="{CYAN}" '
                     f'stroke-opacity="0.5" stroke-width="1.5"/>')
    write(name, svg(DIAL, DIAL, "".join(parts)))


def segments():
    for k in range(SEGMENTS):
        a0 = k * SEGMENT_SPAN + 0.8
        a1 = (k + 1) * SEGMENT_SPAN - 0.8
        colour = ramp(k / (SEGMENTS - 1))
        body = (f'<path d="{arc_band(98, 110, a0, a1)}" fill="{colour}"/>'
                f'<path d="{arc_band(110, 113, a0, a1)}" fill="{colour}" fill-opacity="0.35"/>')
        write(f"SpeedTest_grad_seg_{k}", svg(DIAL, DIAL, body))


def needle():
    defs = (f'<linearGradient id="n" x1="0" y1="1" x2="0" y2="0">'
            f'<stop offset="0" stop-color="{AMBER}"/><stop offset="1" stop-color="{CORAL}"/>'
            f'</linearGradient>')
    # drawn straight up, then turned to scale angle 0
    tip = C - 100
    body = (f'<g transform="rotate({ZERO} {C} {C})">'
            f'<path d="M{C - 4},{C} L{C - 1.2},{tip} Q{C},{tip - 3} {C + 1.2},{tip} L{C + 4},{C} Z" '
            f'fill="url(#n)"/>'
            f'</g>'
            f'<circle cx="{C}" cy="{C}" r="9" fill="{INK}" stroke="{CORAL}" stroke-width="3"/>'
            f'<circle cx="{C}" cy="{C}" r="3" fill="{AMBER}"/>')
    write("SpeedTest_arrow", svg(DIAL, DIAL, body, defs))


def scoreboards():
    # The result plate opens in six frames at the dial's centre.
    size = 150
    c = size / 2
    for k in range(6):
        t = (k + 1) / 6
        r = 28 + 31 * t  # stays inside the scale numbers
        defs = (f'<radialGradient id="p" cx="0.5" cy="0.35" r="0.7">'
                f'<stop offset="0" stop-color="#1F3D63"/><stop offset="1" stop-color="{INK}"/>'
                f'</radialGradient>')
        body = (f'<circle cx="{c}" cy="{c}" r="{r:.1f}" fill="url(#p)" fill-opacity="{0.4 + 0.6 * t:.2f}" '
                f'stroke="{CYAN}" stroke-opacity="{t:.2f}" stroke-width="2"/>'
                f'<circle cx="{c}" cy="{c}" r="{max(r - 7, 1):.1f}" fill="none" stroke="{GREEN}" '
                f'stroke-opacity="{0.5 * t:.2f}" stroke-width="1" stroke-dasharray="2 4"/>')
        write(f"SpeedTest_scoreboard_{k}", svg(size, size, body, defs))


def progress():
    write("SpeedTest_progress_bk", svg(240, 6, f'<rect width="240" height="6" rx="3" fill="{LINE}"/>'))
    defs = (f'<linearGradient id="f" x1="0" y1="0" x2="1" y2="0">'
            f'<stop offset="0" stop-color="{CYAN}"/><stop offset="0.6" stop-color="{GREEN}"/>'
            f'<stop offset="1" stop-color="{AMBER}"/></linearGradient>')
    write("SpeedTest_progress_fore",
          svg(240, 6, '<rect width="240" height="6" rx="3" fill="url(#f)"/>', defs))


# Seven segments, rounded, on a 15 x 25 cell: which light for each digit.
SEG = {
    "a": ((3.5, 2.5), (11.5, 2.5)),
    "b": ((12.5, 3.5), (12.5, 11.5)),
    "c": ((12.5, 13.5), (12.5, 21.5)),
    "d": ((3.5, 22.5), (11.5, 22.5)),
    "e": ((2.5, 13.5), (2.5, 21.5)),
    "f": ((2.5, 3.5), (2.5, 11.5)),
    "g": ((3.5, 12.5), (11.5, 12.5)),
}
DIGITS = ["abcdef", "bc", "abged", "abgcd", "fgbc", "afgcd", "afgedc", "abc", "abcdefg", "abcdfg"]


def digits():
    for d, lit in enumerate(DIGITS):
        parts = []
        for s, ((x0, y0), (x1, y1)) in SEG.items():
            on = s in lit
            parts.append(f'<line x1="{x0}" y1="{y0}" x2="{x1}" y2="{y1}" '
                         f'stroke="{TEXT if on else MUTED}" stroke-opacity="{1 if on else 0.12}" '
                         f'stroke-width="2.6" stroke-linecap="round"/>')
        write(f"SpeedTest_number_{d}", svg(15, 25, "".join(parts)))


def buttons():
    states = {
        "normal": (CYAN, BLUE, 1.0),
        "hot": ("#4ED6FA", "#2A95EA", 1.0),
        "pushed": ("#1A9BCB", "#1563B0", 1.0),
        "disabled": ("#3A4C63", "#2C3B4F", 1.0),
    }
    for state, (top, bottom, _) in states.items():
        defs = (f'<linearGradient id="b" x1="0" y1="0" x2="0" y2="1">'
                f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/>'
                f'</linearGradient>')
        write(f"SpeedTest_btn_{state}",
              svg(140, 36, '<rect x="0.5" y="0.5" width="139" height="35" rx="18" fill="url(#b)"/>'
                  f'<rect x="6" y="2" width="128" height="12" rx="6" fill="#FFFFFF" '
                  f'fill-opacity="0.12"/>', defs))
    # the round start button in the dial's centre
    for state, (top, bottom, _) in list(states.items())[:3]:
        defs = (f'<radialGradient id="s" cx="0.5" cy="0.3" r="0.75">'
                f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/>'
                f'</radialGradient>')
        write(f"SpeedTest_btn_start_{state}",
              svg(104, 104, f'<circle cx="52" cy="52" r="50" fill="url(#s)"/>'
                  f'<circle cx="52" cy="52" r="50" fill="none" stroke="#FFFFFF" '
                  f'stroke-opacity="0.25" stroke-width="2"/>'
                  f'<ellipse cx="52" cy="30" rx="32" ry="14" fill="#FFFFFF" fill-opacity="0.10"/>',
                  defs))


def frame_buttons():
    icons = {
        "close": '<path d="M10,10 L20,20 M20,10 L10,20" stroke="{c}" stroke-width="1.8" '
                 'stroke-linecap="round"/>',
        "min": '<path d="M10,15 L20,15" stroke="{c}" stroke-width="1.8" stroke-linecap="round"/>',
    }
    for name, icon in icons.items():
        hot_fill = "#E5484D" if name == "close" else "#2A4262"
        pushed_fill = "#B8383C" if name == "close" else "#213650"
        for state, fill, colour in (("normal", None, MUTED), ("hot", hot_fill, TEXT),
                                    ("pushed", pushed_fill, TEXT)):
            back = f'<rect width="30" height="30" fill="{fill}"/>' if fill else ""
            write(f"SpeedTest_btn_{name}_{state}", svg(30, 30, back + icon.format(c=colour)))


def main():
    background()
    dial("SpeedTest_dial_normal", LINE, "#18304D", False)
    dial("SpeedTest_dial_highlight", CYAN, "#1D3B60", True)
    scale("SpeedTest_grad_inside", False)
    scale("SpeedTest_grad_outside", True)
    segments()
    needle()
    scoreboards()
    progress()
    digits()
    buttons()
    frame_buttons()


if __name__ == "__main__":
    main()
