#!/usr/bin/env python3
"""Draws the pictures of the program's skins into resources/skins/ as PNG files.

    draw_skin_pictures.py [<resources folder>]

Flat faces in the edition's colours with a one-pixel edge, arrows and a soft
vertical shade; rerunning the script gives the same files byte for byte.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_branding_pictures import AMBER, INK, TEAL, Picture  # noqa: E402

PAPER = (246, 244, 238)
MIST = (214, 230, 232)
WHITE = (255, 255, 255)


def mix(first, second, share):
    return tuple(round(a + (b - a) * share) for a, b in zip(first, second))


def shaded(width, height, top, bottom, edge=None):
    picture = Picture(width, height, top)
    for y in range(height):
        picture.fill(0, y, width, y + 1, mix(top, bottom, y / max(height - 1, 1)))
    if edge:
        picture.fill(0, 0, width, 1, edge)
        picture.fill(0, height - 1, width, height, edge)
        picture.fill(0, 0, 1, height, edge)
        picture.fill(width - 1, 0, width, height, edge)
    return picture


def arrow(width, height, ground, ink, up=None, left=None):
    picture = shaded(width, height, ground, mix(ground, INK, 0.15), mix(ground, INK, 0.4))
    cx, cy = width // 2, height // 2
    for step in range(4):
        if up is not None:
            y = cy - 2 + step if up else cy + 1 - step
            picture.fill(cx - step, y, cx + step + 1, y + 1, ink)
        else:
            x = cx - 2 + step if left else cx + 1 - step
            picture.fill(x, cy - step, x + 1, cy + step + 1, ink)
    return picture


def pictures():
    teal_light = mix(TEAL, WHITE, 0.55)
    return {
        "tolvane/back.png": shaded(32, 32, PAPER, MIST),
        "tolvane/folder.png": shaded(120, 26, mix(TEAL, WHITE, 0.75), teal_light, TEAL),
        "tolvane/folder_selected.png": shaded(120, 26, teal_light, TEAL, INK),
        "tolvane/folder_hover.png": shaded(120, 26, mix(AMBER, WHITE, 0.7), mix(AMBER, WHITE, 0.35), AMBER),
        "tolvane/highlight.png": shaded(40, 40, mix(AMBER, WHITE, 0.8), mix(AMBER, WHITE, 0.5), AMBER),
        "tolvane/up.png": arrow(16, 16, PAPER, INK, up=True),
        "tolvane/up_pressed.png": arrow(16, 16, teal_light, INK, up=True),
        "tolvane/down.png": arrow(16, 16, PAPER, INK, up=False),
        "tolvane/down_pressed.png": arrow(16, 16, teal_light, INK, up=False),
        "tolvane/calendar_header.png": shaded(140, 20, teal_light, TEAL),
        "tolvane/today.png": shaded(140, 20, mix(AMBER, WHITE, 0.7), AMBER, INK),
        "tolvane/previous.png": arrow(24, 20, teal_light, WHITE, left=True),
        "tolvane/previous_pressed.png": arrow(24, 20, TEAL, WHITE, left=True),
        "tolvane/next.png": arrow(24, 20, teal_light, WHITE, left=False),
        "tolvane/next_pressed.png": arrow(24, 20, TEAL, WHITE, left=False),
        "splash/back.png": shaded(64, 64, mix(TEAL, WHITE, 0.3), INK),
    }


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    for name, picture in pictures().items():
        path = os.path.join(folder, "skins", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(picture.png())


if __name__ == "__main__":
    main()
