#!/usr/bin/env python3
"""Draws the plug-in's pictures into resources/nubilo/ as PNG files.

    draw_nubilo_pictures.py [<resources folder>]

Bitmap 112, the account dialog's illustration (a cloud over a stack of files), and
icon 105, the progress dialog's and the notification area's icon (a cloud with an
upward bar). Rerunning the script gives the same files byte for byte.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_branding_pictures import AMBER, INK, TEAL, Picture  # noqa: E402

PAPER = (246, 244, 238)
MIST = (214, 230, 232)
WHITE = (255, 255, 255)


def cloud(picture, cx, cy, scale, colour):
    picture.disc(cx - 18 * scale, cy + 4 * scale, 14 * scale, colour)
    picture.disc(cx, cy - 6 * scale, 20 * scale, colour)
    picture.disc(cx + 20 * scale, cy + 4 * scale, 13 * scale, colour)
    picture.fill(cx - 18 * scale, cy + 4 * scale, cx + 20 * scale, cy + 18 * scale, colour)


def illustration():
    picture = Picture(300, 330, PAPER)
    picture.fill(0, 0, 300, 4, TEAL)
    cloud(picture, 150, 90, 3, MIST)
    cloud(picture, 150, 96, 2, TEAL)
    for step in range(4):
        top = 190 + step * 28
        left = 70 + step * 10
        picture.fill(left, top, left + 160, top + 22, INK if step % 2 == 0 else TEAL)
        picture.fill(left + 8, top + 8, left + 60, top + 14, WHITE)
    picture.fill(142, 120, 158, 180, AMBER)
    return picture


def icon():
    picture = Picture(32, 32, (0, 0, 0), alpha=True)
    picture.disc(10, 16, 6, TEAL)
    picture.disc(17, 12, 8, TEAL)
    picture.disc(24, 17, 5, TEAL)
    picture.fill(10, 16, 24, 22, TEAL)
    picture.fill(15, 10, 19, 26, AMBER)
    return picture


def main():
    resources = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "resources")
    folder = os.path.join(resources, "nubilo")
    for kind, name, picture in (("bitmaps", "112.png", illustration()), ("icons", "105.png", icon())):
        os.makedirs(os.path.join(folder, kind), exist_ok=True)
        with open(os.path.join(folder, kind, name), "wb") as file:
            file.write(picture.png())


if __name__ == "__main__":
    main()
