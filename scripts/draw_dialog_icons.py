#!/usr/bin/env python3
"""Draws the dialogs' icons into resources/icons/.

    draw_dialog_icons.py [<resources folder>]

512: the help button of the mail account and outgoing server dialogs, a blue
disc with a white question mark (32 by 32). 226, 357, 355, 356, 312, 358, 373,
227 and 252: icons of the export dialog's folder tree, a folder (16 by 16) with
a badge in the colour of its item kind. 234, 410, 651 and 652: the main window's
Synchronize (circling arrow), Restore (arrow down onto a tray), back and forward
buttons, a white sign on a disc (32 by 32). The tree's other icons (229, 235, 237,
253) are the main window's tree icons, drawn with that window and left alone
here. Rerunning the script gives the same files byte for byte.
"""

import math
import os
import struct
import sys
import zlib


def write_png(path, pixels):
    height = len(pixels)
    width = len(pixels[0])
    raw = b''.join(b'\x00' + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
                  chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


QUESTION = [
    "..####..",
    ".##..##.",
    ".##..##.",
    ".....##.",
    "....##..",
    "...##...",
    "...##...",
    "........",
    "...##...",
    "...##...",
]


def help_icon():
    size = 32
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - 15.5, y - 15.5)
            alpha = max(0.0, min(1.0, 15.5 - d))
            row.append((40, 100, 200, int(alpha * 255)))
        rows.append(row)
    for gy, line in enumerate(QUESTION):
        for gx, mark in enumerate(line):
            if mark != '#':
                continue
            for dy in range(2):
                for dx in range(2):
                    rows[6 + gy * 2 + dy][8 + gx * 2 + dx] = (255, 255, 255, 255)
    return rows


def folder_icon(badge):
    size = 16
    rows = [[(0, 0, 0, 0)] * size for _ in range(size)]
    body = (236, 196, 92, 255)
    edge = (176, 132, 40, 255)
    for y in range(3, 14):
        for x in range(1, 15):
            tab = y < 5 and x > 7
            if tab:
                continue
            border = y in (3, 13) or x in (1, 14) or (y == 5 and x > 7)
            rows[y][x] = edge if border else body
    if badge is not None:
        for y in range(8, 15):
            for x in range(8, 15):
                border = y in (8, 14) or x in (8, 14)
                rows[y][x] = (60, 60, 60, 255) if border else badge + (255,)
    return rows


def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    return not ((d1 < 0 or d2 < 0 or d3 < 0) and (d1 > 0 or d2 > 0 or d3 > 0))


def back_sign(x, y):
    return (11 <= x <= 24 and 13.5 <= y <= 18.5) or inside_triangle(x, y, (6, 16), (15, 7), (15, 25))


def forward_sign(x, y):
    return back_sign(31 - x, y)


def restore_sign(x, y):
    return ((13.5 <= x <= 18.5 and 6 <= y <= 16) or inside_triangle(x, y, (8, 14), (24, 14), (16, 22)) or
            (8 <= x <= 24 and 23.5 <= y <= 25.5))


def synchronize_sign(x, y):
    d = math.hypot(x - 15.5, y - 15.5)
    angle = math.degrees(math.atan2(y - 15.5, x - 15.5))
    ring = 6.5 <= d <= 10 and not (-75 <= angle <= -15)
    return ring or inside_triangle(x, y, (20, 3), (20, 14), (28, 9))


def sign_icon(colour, sign):
    size = 32
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            alpha = max(0.0, min(1.0, 15.5 - math.hypot(x - 15.5, y - 15.5)))
            # Four by four samples a pixel: smooth edges.
            cover = sum(sign(x + (i + 0.5) / 4, y + (j + 0.5) / 4) for i in range(4) for j in range(4)) / 16
            pixel = tuple(int(c + (255 - c) * cover) for c in colour)
            row.append(pixel + (int(alpha * 255),))
        rows.append(row)
    return rows


SIGNS = [
    (234, (230, 130, 30), synchronize_sign),
    (410, (60, 150, 80), restore_sign),
    (651, (40, 100, 200), back_sign),
    (652, (40, 100, 200), forward_sign),
]


KINDS = [
    (226, None),
    (357, (70, 120, 220)),
    (355, (60, 170, 90)),
    (356, (210, 60, 60)),
    (312, (140, 80, 190)),
    (358, (240, 220, 80)),
    (373, (150, 150, 150)),
    (227, (210, 60, 60)),
    (252, (140, 80, 190)),
]


def main():
    resources = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'resources')
    icons = os.path.join(resources, 'icons')
    os.makedirs(icons, exist_ok=True)
    write_png(os.path.join(icons, '512.png'), help_icon())
    for icon, badge in KINDS:
        write_png(os.path.join(icons, '%d.png' % icon), folder_icon(badge))
    for icon, colour, sign in SIGNS:
        write_png(os.path.join(icons, '%d.png' % icon), sign_icon(colour, sign))


if __name__ == '__main__':
    main()
