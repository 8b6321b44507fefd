#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the vector sources of the spokesperson page's art into
skin/Default/art/ (one SVG per PNG of the skin, drawn at the PNG's pixel
size; the build renders them): the twelve role cards and their thumbnails,
the grid's panel, the highlight frame, the card frame, the dimming cover,
the badge layers and the share and feedback buttons.

The twelve roles are abstract mascots of our own, each with its own shape
and colour and its name written on it; their faces follow the speed the role
stands for, wide awake for the fast ones, drowsy for the slow ones. Edit the
tables below and run the script again:

    python3 scripts/make_page1_art.py
"""
import math

from skin_art_common import AMBER, CORAL, CYAN, FONT, INK, MUTED, TEXT, svg, write

# The page's own colours beside the window's palette.
PANEL = "#1B3350"
LINE = "#2F5479"
GOLD_DARK = "#C77800"

# Role number -> name, as the result text names them.
NAMES = ["超人", "钢铁侠", "蜘蛛侠", "蝙蝠侠", "超级玛丽", "哪吒",
         "葫芦娃", "阿童木", "熊二", "忍者神龟", "加菲猫", "懒洋洋"]

# Each role's body colour and shape.
ROLES = [
    ("#FF7A6B", "circle"), ("#FFA94D", "squircle"), ("#FFD43B", "triangle"),
    ("#69DB7C", "hexagon"), ("#38D9A9", "star"), ("#4DABF7", "drop"),
    ("#748FFC", "pentagon"), ("#9775FA", "diamond"), ("#DA77F2", "capsule"),
    ("#F783AC", "cloud"), ("#A9E34B", "octagon"), ("#66D9E8", "egg"),
]

# How awake each role looks, 0 (drowsy) .. 3 (racing), from the speeds the
# roles stand for: role 0 is the fastest, role 8 the slowest.
ENERGY = [3, 3, 2, 3, 1, 2, 1, 2, 0, 1, 0, 0]


def shade(colour, factor):
    """The colour lighter (factor > 1) or darker (factor < 1)."""
    r, g, b = (int(colour[i:i + 2], 16) for i in (1, 3, 5))
    if factor >= 1:
        t = factor - 1
        r, g, b = (round(c + (255 - c) * t) for c in (r, g, b))
    else:
        r, g, b = (round(c * factor) for c in (r, g, b))
    return f"#{r:02X}{g:02X}{b:02X}"


def polygon(n, radius, rotate=0.0, inner=None):
    pts = []
    count = n * 2 if inner else n
    for i in range(count):
        a = math.radians(rotate + 360.0 * i / count)
        r = inner if inner and i % 2 else radius
        pts.append(f"{r * math.sin(a):.2f},{-r * math.cos(a):.2f}")
    return "M" + " L".join(pts) + " Z"


def body_path(shape):
    """The body outline around (0, 0), about 44 units from the centre."""
    if shape == "circle":
        return "M-42,0 A42,42 0 1 1 42,0 A42,42 0 1 1 -42,0 Z"
    if shape == "squircle":
        return "M-40,-18 C-40,-40 -18,-40 0,-40 C18,-40 40,-40 40,-18 L40,18 C40,40 18,40 0,40 " \
               "C-18,40 -40,40 -40,18 Z"
    if shape == "triangle":
        return "M0,-46 C6,-46 8,-42 12,-35 L44,28 C48,36 44,40 36,40 L-36,40 C-44,40 -48,36 " \
               "-44,28 L-12,-35 C-8,-42 -6,-46 0,-46 Z"
    if shape == "hexagon":
        return polygon(6, 45, 30)
    if shape == "star":
        return polygon(5, 48, 0, 30)
    if shape == "drop":
        return "M0,-48 C14,-30 40,-8 40,14 C40,34 22,44 0,44 C-22,44 -40,34 -40,14 C-40,-8 " \
               "-14,-30 0,-48 Z"
    if shape == "pentagon":
        return polygon(5, 46, 0)
    if shape == "diamond":
        return "M0,-48 C4,-48 6,-46 9,-43 L43,-6 C46,-3 46,3 43,6 L9,43 C6,46 4,48 0,48 " \
               "C-4,48 -6,46 -9,43 L-43,6 C-46,3 -46,-3 -43,-6 L-9,-43 C-6,-46 -4,-48 0,-48 Z"
    if shape == "capsule":
        return "M-30,-18 A30,30 0 0 1 30,-18 L30,18 A30,30 0 0 1 -30,18 Z"
    if shape == "cloud":
        return "M-30,32 C-48,32 -50,8 -34,2 C-38,-22 -12,-34 2,-22 C10,-40 40,-34 36,-10 " \
               "C52,-6 50,32 30,32 Z"
    if shape == "octagon":
        return polygon(8, 44, 22.5)
    return "M0,-46 C26,-46 40,-16 40,8 C40,32 22,44 0,44 C-22,44 -40,32 -40,8 C-40,-16 -26,-46 0,-46 Z"


def face(energy, dark):
    """Eyes and mouth around (0, 4)."""
    parts = []
    if energy == 0:
        for x in (-14, 14):
            parts.append(f'<path d="M{x - 8},2 Q{x},8 {x + 8},2" fill="none" stroke="{dark}" '
                         f'stroke-width="3.2" stroke-linecap="round"/>')
        parts.append(f'<path d="M-5,18 Q0,21 5,18" fill="none" stroke="{dark}" stroke-width="3" '
                     f'stroke-linecap="round"/>')
        parts.append('<text x="22" y="-20" font-family="sans-serif" font-size="11" '
                     f'font-weight="bold" fill="{dark}" fill-opacity="0.7">z</text>')
        return "".join(parts)
    eye_r = 5 + energy * 1.6
    for x in (-14, 14):
        parts.append(f'<ellipse cx="{x}" cy="0" rx="{eye_r + 2.5:.1f}" ry="{eye_r + 3.5:.1f}" '
                     'fill="#FFFFFF"/>')
        parts.append(f'<circle cx="{x + 1.5}" cy="1" r="{eye_r - 0.5:.1f}" fill="{dark}"/>')
        parts.append(f'<circle cx="{x + 3}" cy="-2.5" r="{max(1.6, eye_r / 3):.1f}" '
                     'fill="#FFFFFF"/>')
        if energy == 1:
            parts.append(f'<rect x="{x - eye_r - 3:.1f}" y="{-eye_r - 4.5:.1f}" '
                         f'width="{2 * eye_r + 6:.1f}" height="{eye_r + 2:.1f}" '
                         f'fill="{dark}" fill-opacity="0.55" rx="3"/>')
    if energy == 3:
        parts.append(f'<path d="M-9,16 Q0,28 9,16 Z" fill="{dark}"/>')
    else:
        parts.append(f'<path d="M-8,17 Q0,{22 + energy * 2} 8,17" fill="none" stroke="{dark}" '
                     'stroke-width="3" stroke-linecap="round"/>')
    for x in (-24, 24):
        parts.append(f'<ellipse cx="{x}" cy="13" rx="5" ry="3" fill="#FF4D6D" fill-opacity="0.35"/>')
    return "".join(parts)


def speed_lines(energy, colour):
    """Motion streaks to the left of the body, more for faster roles."""
    lines = []
    for i in range(energy + 1):
        y = -18 + i * 14
        length = 16 + 6 * ((i + 1) % 2)
        lines.append(f'<rect x="{-52 - length}" y="{y}" width="{length}" height="5" rx="2.5" '
                     f'fill="{colour}" fill-opacity="{0.75 - i * 0.12:.2f}"/>')
    return "".join(lines)


def mascot(role, uid):
    colour, shape = ROLES[role]
    energy = ENERGY[role]
    dark = shade(colour, 0.28)
    path = body_path(shape)
    defs = (f'<radialGradient id="body{uid}" cx="0.38" cy="0.3" r="0.8">'
            f'<stop offset="0" stop-color="{shade(colour, 1.35)}"/>'
            f'<stop offset="1" stop-color="{shade(colour, 0.8)}"/></radialGradient>')
    body = (speed_lines(energy, shade(colour, 1.2))
            + f'<path d="{path}" transform="translate(3,5)" fill="#000000" fill-opacity="0.25"/>'
            + f'<path d="{path}" fill="url(#body{uid})" stroke="{shade(colour, 0.6)}" '
              'stroke-width="2.5" stroke-linejoin="round"/>'
            + f'<path d="M-18,-26 Q-4,-34 10,-30" fill="none" stroke="#FFFFFF" stroke-opacity="0.5" '
              'stroke-width="4" stroke-linecap="round"/>'
            + face(energy, dark))
    return defs, body


def card(role):
    """The drawn card, 160 x 195."""
    colour, _ = ROLES[role]
    defs, body = mascot(role, "c")
    defs += (f'<linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">'
             f'<stop offset="0" stop-color="{shade(colour, 0.55)}"/>'
             f'<stop offset="1" stop-color="{shade(colour, 0.22)}"/></linearGradient>'
             f'<radialGradient id="glow" cx="0.5" cy="0.42" r="0.5">'
             f'<stop offset="0" stop-color="{shade(colour, 1.3)}" stop-opacity="0.55"/>'
             f'<stop offset="1" stop-color="{colour}" stop-opacity="0"/></radialGradient>')
    rays = "".join(
        f'<path d="M80,80 L{80 + 140 * math.sin(math.radians(a - 6)):.1f},'
        f'{80 - 140 * math.cos(math.radians(a - 6)):.1f} '
        f'L{80 + 140 * math.sin(math.radians(a + 6)):.1f},'
        f'{80 - 140 * math.cos(math.radians(a + 6)):.1f} Z" fill="#FFFFFF" fill-opacity="0.05"/>'
        for a in range(0, 360, 30))
    content = (
        '<clipPath id="edge"><rect width="160" height="195" rx="10"/></clipPath>'
        '<g clip-path="url(#edge)">'
        '<rect width="160" height="195" fill="url(#bg)"/>' + rays
        + '<rect width="160" height="195" fill="url(#glow)"/>'
        f'<text x="10" y="22" font-family="{FONT}" font-size="12" font-weight="bold" '
        f'fill="#FFFFFF" fill-opacity="0.55">No.{role + 1:02d}</text>'
        f'<g transform="translate(84,84) scale(1.15)">{body}</g>'
        '<rect y="150" width="160" height="45" fill="#000000" fill-opacity="0.32"/>'
        # The name keeps to the left: the badge lands on the bottom right.
        f'<text x="10" y="181" font-family="{FONT}" font-size="22" '
        f'font-weight="bold" fill="#FFFFFF">{NAMES[role]}</text>'
        '</g>'
        '<rect x="1" y="1" width="158" height="193" rx="9.5" fill="none" stroke="#FFFFFF" '
        'stroke-opacity="0.25" stroke-width="2"/>')
    return svg(160, 195, content, defs)


def thumb(role):
    """A grid thumbnail, 75 x 95."""
    colour, _ = ROLES[role]
    defs, body = mascot(role, "t")
    defs += (f'<linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">'
             f'<stop offset="0" stop-color="{shade(colour, 0.5)}"/>'
             f'<stop offset="1" stop-color="{shade(colour, 0.22)}"/></linearGradient>')
    content = (
        '<clipPath id="edge"><rect width="75" height="95" rx="6"/></clipPath>'
        '<g clip-path="url(#edge)">'
        '<rect width="75" height="95" fill="url(#bg)"/>'
        f'<g transform="translate(40,38) scale(0.52)">{body}</g>'
        '<rect y="72" width="75" height="23" fill="#000000" fill-opacity="0.32"/>'
        f'<text x="37.5" y="88" text-anchor="middle" font-family="{FONT}" font-size="12" '
        f'font-weight="bold" fill="#FFFFFF">{NAMES[role]}</text>'
        '</g>'
        '<rect x="0.5" y="0.5" width="74" height="94" rx="5.5" fill="none" stroke="#FFFFFF" '
        'stroke-opacity="0.2"/>')
    return svg(75, 95, content, defs)


def highlight_frame():
    """The frame that hops over the grid, 79 x 99, open in the middle."""
    defs = (f'<linearGradient id="g" x1="0" y1="0" x2="1" y2="1">'
            f'<stop offset="0" stop-color="#9CEBFF"/><stop offset="0.5" stop-color="{CYAN}"/>'
            f'<stop offset="1" stop-color="{AMBER}"/></linearGradient>')
    content = (
        f'<rect x="1.5" y="1.5" width="76" height="96" rx="8" fill="none" stroke="{CYAN}" '
        'stroke-opacity="0.35" stroke-width="3"/>'
        '<rect x="2.5" y="2.5" width="74" height="94" rx="7" fill="none" stroke="url(#g)" '
        'stroke-width="2.5"/>'
        + "".join(
            f'<path d="{d}" fill="none" stroke="#FFFFFF" stroke-width="3" stroke-linecap="round"/>'
            for d in ("M3,16 L3,9 Q3,3 9,3 L16,3", "M63,3 L70,3 Q76,3 76,9 L76,16",
                      "M76,83 L76,90 Q76,96 70,96 L63,96", "M16,96 L9,96 Q3,96 3,90 L3,83")))
    return svg(79, 99, content, defs)


def card_frame():
    """The frame around the drawn card, 170 x 220; the card covers its middle."""
    defs = (f'<linearGradient id="gold" x1="0" y1="0" x2="1" y2="1">'
            f'<stop offset="0" stop-color="#FFE8A3"/><stop offset="0.45" stop-color="{AMBER}"/>'
            f'<stop offset="1" stop-color="{GOLD_DARK}"/></linearGradient>')
    content = (
        '<rect x="0" y="0" width="170" height="220" rx="12" fill="url(#gold)"/>'
        f'<rect x="4" y="4" width="162" height="197" rx="9" fill="{INK}"/>'
        f'<text x="85" y="215" text-anchor="middle" font-family="{FONT}" font-size="12" '
        f'font-weight="bold" fill="{INK}" letter-spacing="2">网速代言人</text>'
        + "".join(f'<circle cx="{x}" cy="210.5" r="2.2" fill="{INK}" fill-opacity="0.6"/>'
                  for x in (38, 132)))
    return svg(170, 220, content, defs)


def grid_panel():
    """The panel behind the grid, 328 x 302, with an empty slot for each cell."""
    defs = ('<linearGradient id="p" x1="0" y1="0" x2="0" y2="1">'
            '<stop offset="0" stop-color="#12233A"/><stop offset="1" stop-color="#0D192B"/>'
            '</linearGradient>')
    slots = "".join(
        f'<rect x="{7.5 + 79 * (c % 4)}" y="{6.5 + 99 * (c // 4)}" width="74" height="94" rx="6" '
        f'fill="#0A1524" stroke="{LINE}" stroke-opacity="0.6" stroke-dasharray="4 3"/>'
        for c in range(12))
    return svg(328, 302, '<rect x="0.5" y="0.5" width="327" height="301" rx="10" fill="url(#p)" '
                         f'stroke="#24384F"/>' + slots, defs)


def cover():
    """The cover that dims a thumbnail, 75 x 95 (its strength is the control's alpha)."""
    return svg(75, 95, '<rect width="75" height="95" rx="6" fill="#050B14"/>')


# The badge: four layers of one drawing, 265 x 280, stacked and moved
# together; it shrinks to 65 x 80 as it drops, so its marks are bold.
BADGE_W, BADGE_H = 265, 280
BADGE_CX, BADGE_CY = 132.5, 116


def badge_base():
    defs = (f'<linearGradient id="gold" x1="0" y1="0" x2="1" y2="1">'
            f'<stop offset="0" stop-color="#FFE8A3"/><stop offset="0.5" stop-color="{AMBER}"/>'
            f'<stop offset="1" stop-color="{GOLD_DARK}"/></linearGradient>'
            '<linearGradient id="disc" x1="0" y1="0" x2="0" y2="1">'
            '<stop offset="0" stop-color="#1C3556"/><stop offset="1" stop-color="#0C1727"/>'
            '</linearGradient>'
            '<linearGradient id="ribbon" x1="0" y1="0" x2="0" y2="1">'
            f'<stop offset="0" stop-color="{CORAL}"/><stop offset="1" stop-color="#C92A2A"/>'
            '</linearGradient>')
    cx, cy = BADGE_CX, BADGE_CY
    rosette = polygon(28, 110, 0, 100)
    tails = (
        f'<path d="M78,176 L52,270 L74,256 L92,276 L114,188 Z" fill="#A61E1E"/>'
        f'<path d="M187,176 L213,270 L191,256 L173,276 L151,188 Z" fill="#A61E1E"/>')
    banner = (
        '<path d="M10,186 L34,180 L34,226 L10,232 L20,209 Z" fill="#A61E1E"/>'
        '<path d="M255,186 L231,180 L231,226 L255,232 L245,209 Z" fill="#A61E1E"/>'
        '<path d="M28,178 Q132.5,160 237,178 L237,224 Q132.5,206 28,224 Z" fill="url(#ribbon)" '
        'stroke="#FFFFFF" stroke-opacity="0.35" stroke-width="2"/>')
    content = (
        tails
        + f'<path d="{rosette}" transform="translate({cx + 3},{cy + 4})" fill="#000000" '
          'fill-opacity="0.3"/>'
        + f'<path d="{rosette}" transform="translate({cx},{cy})" fill="url(#gold)" '
          f'stroke="{GOLD_DARK}" stroke-width="2" stroke-linejoin="round"/>'
        + f'<circle cx="{cx}" cy="{cy}" r="88" fill="url(#disc)" stroke="#FFF3C4" '
          'stroke-width="4"/>'
        + f'<circle cx="{cx}" cy="{cy}" r="79" fill="none" stroke="{AMBER}" stroke-width="2" '
          'stroke-dasharray="5 5" stroke-opacity="0.8"/>'
        + banner)
    return svg(BADGE_W, BADGE_H, content, defs)


def badge_label(text):
    """The bandwidth in the middle of the seal."""
    size = 56
    defs = ('<linearGradient id="t" x1="0" y1="0" x2="0" y2="1">'
            '<stop offset="0" stop-color="#FFFFFF"/>'
            f'<stop offset="1" stop-color="{AMBER}"/></linearGradient>')
    content = (
        f'<text x="{BADGE_CX}" y="{BADGE_CY + 24}" text-anchor="middle" font-family="{FONT}" '
        f'font-size="{size}" font-weight="bold" fill="url(#t)" stroke="{INK}" stroke-width="2" '
        f'paint-order="stroke">{text}</text>'
        f'<text x="{BADGE_CX}" y="{BADGE_CY + 45}" text-anchor="middle" font-family="{FONT}" '
        f'font-size="15" font-weight="bold" fill="{MUTED}" letter-spacing="4">宽带</text>')
    return svg(BADGE_W, BADGE_H, content, defs)


def star(cx, cy, r):
    return f'<path d="{polygon(5, r, 0, r * 0.45)}" transform="translate({cx:.1f},{cy:.1f})"'


def badge_speed(level):
    """The speed class as stars over the seal's top: level + 1 of five lit."""
    stars = []
    for i in range(5):
        a = math.radians(-46 + 23 * i)
        x = BADGE_CX + 66 * math.sin(a)
        y = BADGE_CY + 4 - 66 * math.cos(a)
        if i <= level:
            stars.append(star(x, y, 12) + f' fill="{AMBER}" stroke="#FFF3C4" stroke-width="1.5"/>')
        else:
            stars.append(star(x, y, 10) + f' fill="none" stroke="{MUTED}" stroke-width="2"/>')
    return svg(BADGE_W, BADGE_H, "".join(stars))


def badge_name(role):
    """The role's name on the seal's ribbon."""
    name = NAMES[role]
    size = 34 if len(name) <= 3 else 30
    content = (f'<text x="{BADGE_CX}" y="{210 if len(name) <= 3 else 208}" text-anchor="middle" '
               f'font-family="{FONT}" font-size="{size}" font-weight="bold" fill="#FFFFFF" '
               f'stroke="#7A1111" stroke-width="3" paint-order="stroke">{name}</text>')
    return svg(BADGE_W, BADGE_H, content)


# Button states: fill, border, text glow.
SHARE_STATES = {
    "normal": (PANEL, LINE),
    "hot": ("#24476B", CYAN),
    "pushed": ("#132840", CYAN),
    "disabled": ("#142234", "#1E3147"),
}


def share_button(state):
    """A share button, 71 x 32; its text comes from the layout."""
    fill, border = SHARE_STATES[state]
    shine = '' if state in ("pushed", "disabled") else (
        '<rect x="4" y="2" width="63" height="11" rx="5.5" fill="#FFFFFF" fill-opacity="0.07"/>')
    return svg(71, 32, f'<rect x="0.5" y="0.5" width="70" height="31" rx="16" fill="{fill}" '
                       f'stroke="{border}"/>' + shine)


def feedback_button(state):
    """The feedback button of the footer, 64 x 30, a quiet outline."""
    border = {"normal": LINE, "hot": CYAN, "pushed": CYAN}[state]
    fill = {"normal": "none", "hot": "#16293F", "pushed": "#0F1E30"}[state]
    return svg(64, 30, f'<rect x="0.5" y="4.5" width="63" height="21" rx="10.5" fill="{fill}" '
                       f'stroke="{border}"/>')


def main():
    for role in range(12):
        write(f"Speedtest_role{role}", card(role))
        write(f"Speedtest_role{role}_mini", thumb(role))
        write(f"SpeedTest_stamp_role{role}", badge_name(role))
    write("SpeedTest_flash_frame", highlight_frame())
    write("SpeedTest_card_frame", card_frame())
    write("SpeedTest_dark_cover", cover())
    write("SpeedTest_grid_panel", grid_panel())
    write("SpeedTest_stamp_base", badge_base())
    write("SpeedTest_stamp_Bandwidth_Dial", badge_label("拨号"))
    write("SpeedTest_stamp_Bandwidth_Line", badge_label("专线"))
    for mbit in range(1, 11):
        write(f"SpeedTest_stamp_Bandwidth_{mbit}M", badge_label(f"{mbit}M"))
    for level in range(5):
        write(f"SpeedTest_stamp_Speed{level}", badge_speed(level))
    for state in SHARE_STATES:
        write(f"SpeedTest_share_{state}", share_button(state))
    for state in ("normal", "hot", "pushed"):
        write(f"SpeedTest_feedback_{state}", feedback_button(state))


if __name__ == "__main__":
    main()
