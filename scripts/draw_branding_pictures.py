#!/usr/bin/env python3
"""Draws the edition's pictures (bitmaps, the dialog icon and the moving
pictures of the progress windows) into resources/ as PNG files.

    draw_branding_pictures.py [<resources folder>]

The pictures are a mosaic of coloured tiles on a plain ground; rerunning the
script gives the same files byte for byte.
"""

import math
import os
import struct
import sys
import zlib

TEAL = (0, 122, 135)
AMBER = (244, 170, 40)
CORAL = (232, 86, 70)
INK = (30, 44, 62)
TILES = [TEAL, AMBER, CORAL, INK]


class Picture:
    def __init__(self, width, height, ground, alpha=False):
        self.width, self.height, self.alpha = width, height, alpha
        pixel = tuple(ground) + ((0,) if alpha else ())
        self.rows = [[pixel] * width for _ in range(height)]

    def fill(self, left, top, right, bottom, colour):
        pixel = tuple(colour) + ((255,) if self.alpha else ())
        for y in range(max(top, 0), min(bottom, self.height)):
            row = self.rows[y]
            for x in range(max(left, 0), min(right, self.width)):
                row[x] = pixel

    def clear(self, left, top, right, bottom):
        for y in range(max(top, 0), min(bottom, self.height)):
            for x in range(max(left, 0), min(right, self.width)):
                self.rows[y][x] = (0, 0, 0, 0) if self.alpha else self.rows[y][x]

    def disc(self, cx, cy, radius, colour):
        pixel = tuple(colour) + ((255,) if self.alpha else ())
        for y in range(max(int(cy - radius), 0), min(int(cy + radius) + 1, self.height)):
            for x in range(max(int(cx - radius), 0), min(int(cx + radius) + 1, self.width)):
                if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                    self.rows[y][x] = pixel

    def png(self):
        channels = 4 if self.alpha else 3
        raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in self.rows)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6 if channels == 4 else 2,
                             0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def mosaic(picture, left, top, columns, rows, tile, gap, seed):
    """A diamond of tiles whose colours follow a fixed pattern of the seed."""
    for row in range(rows):
        for column in range(columns):
            if abs(column - (columns - 1) / 2) + abs(row - (rows - 1) / 2) > (columns + rows) / 4:
                continue
            colour = TILES[(row * 3 + column * 5 + seed) % len(TILES)]
            x = left + column * (tile + gap)
            y = top + row * (tile + gap)
            picture.fill(x, y, x + tile, y + tile, colour)


def bars(picture, top, height, seed):
    """A band of tiles across the picture, as the word mark's underline."""
    tile = height
    for index, x in enumerate(range(0, picture.width, tile + 2)):
        picture.fill(x, top, x + tile, top + height, TILES[(index + seed) % len(TILES)])


def still(width, height, ground, seed):
    picture = Picture(width, height, ground)
    side = min(width, height)
    tile = max(side // 9, 3)
    columns = max(min(width // (tile + 1), 7), 3)
    rows = max(min(height // (tile + 1), 7), 3)
    mosaic(picture, (width - columns * (tile + 1)) // 2, (height - rows * (tile + 1)) // 2,
           columns, rows, tile, 1, seed)
    bars(picture, height - max(height // 12, 2), max(height // 12, 2), seed)
    return picture


def icon(side=32):
    """The program's icon; the desktop's icon theme takes it at several sides."""
    picture = Picture(side, side, (0, 0, 0), alpha=True)
    tile, gap = side * 6 // 32, max(side // 32, 1)
    margin = (side - 4 * tile - 3 * gap) // 2
    mosaic(picture, margin, margin, 4, 4, tile, gap, 0)
    return picture


def movie(side, frames, seed):
    """Frames side by side: a tile that walks round a ring of dots."""
    picture = Picture(side * frames, side, (255, 255, 255))
    radius = side * 0.35
    for frame in range(frames):
        for dot in range(frames):
            angle = 2 * math.pi * dot / frames
            cx = frame * side + side / 2 + radius * math.cos(angle)
            cy = side / 2 + radius * math.sin(angle)
            lit = dot == frame
            picture.disc(cx, cy, side * (0.11 if lit else 0.06),
                         TILES[(dot + seed) % len(TILES)] if lit else (200, 200, 200))
    return picture


# The colours that tell the kinds of file apart, in the order of the shell's
# file icons (platform/ui/shell/file_info.h): unknown, text, document,
# spreadsheet, presentation, PDF, picture, sound, video, archive, web page,
# program, mail message, contact, calendar.
FILE_KINDS = [
    (160, 160, 160), (120, 120, 120), (40, 90, 200), (30, 140, 60), (220, 110, 30),
    (200, 30, 40), TEAL, (150, 60, 170), CORAL, AMBER, (20, 150, 200), INK,
    (60, 110, 170), (110, 80, 50), (200, 60, 120),
]


def file_icon(kind):
    """A page with a folded corner and a band of the kind's colour."""
    picture = Picture(32, 32, (0, 0, 0), alpha=True)
    picture.fill(5, 1, 27, 31, INK)
    picture.fill(6, 2, 26, 30, (255, 255, 255))
    picture.clear(20, 1, 27, 7)
    picture.fill(20, 7, 27, 8, INK)
    picture.fill(19, 1, 20, 8, INK)
    colour = FILE_KINDS[kind]
    picture.fill(8, 12, 24, 22, colour)
    for row in range(3):
        picture.fill(8, 24 + row * 2, 24 - row * 4, 25 + row * 2, (150, 150, 150))
    return picture


def folder_icon():
    picture = Picture(32, 32, (0, 0, 0), alpha=True)
    picture.fill(2, 6, 14, 10, (200, 140, 20))
    picture.fill(2, 9, 30, 28, (200, 140, 20))
    picture.fill(3, 11, 29, 27, AMBER)
    return picture


# The banner is drawn on the grey the 3-D colours replace; the main logo on a
# ground of the top-left colour, which loading makes transparent.
PICTURES = {
    "bitmaps/9001.png": lambda: still(320, 64, (192, 192, 192), 0),
    "bitmaps/13000.png": lambda: still(348, 100, (255, 0, 255), 1),
    "bitmaps/13004.png": lambda: still(160, 120, (255, 255, 255), 2),
    "bitmaps/13005.png": lambda: still(164, 314, (255, 255, 255), 3),
    "bitmaps/13006.png": lambda: still(96, 260, (255, 255, 255), 0),
    "bitmaps/13007.png": lambda: still(240, 80, (255, 255, 255), 1),
    "bitmaps/13009.png": lambda: still(200, 60, (255, 255, 255), 2),
    "bitmaps/18001.png": lambda: still(164, 314, (254, 243, 208), 3),
    "bitmaps/18002.png": lambda: still(164, 314, (254, 243, 208), 0),
    "bitmaps/18003.png": lambda: still(164, 314, (250, 123, 58), 1),
    "icons/9000.png": icon,
    **{"icons/%d.png" % (9210 + kind): (lambda kind=kind: file_icon(kind))
       for kind in range(len(FILE_KINDS))},
    "icons/9225.png": folder_icon,
    "movies/656.png": lambda: movie(32, 8, 0),
    "movies/9002.png": lambda: movie(48, 12, 2),
}


# The sides of the hicolor icon theme the desktop install puts the icon at.
THEME_SIDES = (16, 24, 32, 48, 64, 128, 256)


def write(folder, pictures):
    for name, draw in pictures.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(draw().png())


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources")
    write(folder, PICTURES)
    if len(sys.argv) <= 1:
        write(os.path.join(root, "packaging", "desktop", "icons"),
              {"%d.png" % side: (lambda side=side: icon(side)) for side in THEME_SIDES})


if __name__ == "__main__":
    main()
