#!/usr/bin/env python3
"""Draws the set-up wizard's pictures into resources/bitmaps as PNG files: the
step numbers (bitmaps 582 to 593: an even id the step's number, the next odd
id the same number as the current step) and the steps' side pictures (598 to
602, 604, 605, 615, 625) and the services dialog's band pictures (616, 620, 622), in the mosaic of draw_branding_pictures.py.

    draw_setup_pictures.py [<resources folder>]

Rerunning the script gives the same files byte for byte.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_branding_pictures import INK, TEAL, Picture, still  # noqa: E402

# 5 by 7 figures, one string a row.
FIGURES = {
    1: ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    2: [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    3: ["####.", "....#", "....#", ".###.", "....#", "....#", "####."],
    4: ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    5: ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    6: [".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."],
}


def number(figure, current):
    side = 24
    picture = Picture(side, side, (0, 0, 0), alpha=True)
    picture.disc(side / 2 - 0.5, side / 2 - 0.5, side / 2 - 0.5, TEAL if current else (200, 204, 208))
    ink = (255, 255, 255) if current else INK
    scale = 2
    left = (side - 5 * scale) // 2
    top = (side - 7 * scale) // 2
    for y, row in enumerate(FIGURES[figure]):
        for x, mark in enumerate(row):
            if mark == "#":
                picture.fill(left + x * scale, top + y * scale, left + (x + 1) * scale, top + (y + 1) * scale, ink)
    return picture


def main():
    resources = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
    bitmaps = os.path.join(resources, "bitmaps")
    pictures = {}
    for step in range(6):
        pictures[582 + 2 * step] = number(step + 1, False)
        pictures[583 + 2 * step] = number(step + 1, True)
    for seed, bitmap in enumerate([598, 599, 600, 601, 602, 604, 605, 615, 625]):
        pictures[bitmap] = still(152, 138, (255, 255, 255), seed + 3)
    # The services dialog's band pictures.
    for seed, bitmap in enumerate([616, 620, 622]):
        pictures[bitmap] = still(48, 48, (255, 255, 255), seed + 1)
    for bitmap, picture in sorted(pictures.items()):
        with open(os.path.join(bitmaps, "%d.png" % bitmap), "wb") as out:
            out.write(picture.png())


if __name__ == "__main__":
    main()
