#!/usr/bin/env python3
"""Draws the tree's expand triangles, bitmaps 626 to 629, into resources/bitmaps/.

    draw_tree_triangles.py [<resources folder>]

Twelve by thirteen pixels each: 626 expanded (a filled corner triangle), 628
expanded and hot, 629 collapsed (an outlined triangle pointing right), 627
collapsed and hot; the hot ones stand on a soft blue disc. Rerunning the
script gives the same files byte for byte.
"""

import math
import os
import struct
import sys
import zlib

W, H = 12, 13


def write_png(path, pixels):
    raw = b''.join(b'\x00' + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 2, 0, 0, 0)) +
                  chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def inside(point, triangle):
    x, y = point

    def side(a, b):
        return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0])

    sides = [side(triangle[i], triangle[(i + 1) % 3]) for i in range(3)]
    return all(v >= -0.01 for v in sides) or all(v <= 0.01 for v in sides)


def edge_distance(point, triangle):
    best = 9.0
    for i in range(3):
        (ax, ay), (bx, by) = triangle[i], triangle[(i + 1) % 3]
        t = max(0.0, min(1.0, ((point[0] - ax) * (bx - ax) + (point[1] - ay) * (by - ay)) /
                         ((bx - ax) ** 2 + (by - ay) ** 2)))
        best = min(best, math.hypot(point[0] - (ax + t * (bx - ax)), point[1] - (ay + t * (by - ay))))
    return best


def draw(triangle, filled, ink, glow):
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            colour = (255, 255, 255)
            if glow:
                distance = math.hypot(x - 5.5, y - 6) / 6.5
                if distance < 1:
                    colour = tuple(int(255 + (g - 255) * (1 - distance)) for g in (170, 225, 250))
            if (filled and inside((x, y), triangle)) or edge_distance((x, y), triangle) < 0.6:
                colour = ink
            row.append(colour)
        rows.append(row)
    return rows


def main():
    resources = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                  '..', 'resources')
    folder = os.path.join(resources, 'bitmaps')
    collapsed = [(3, 2), (7, 6), (3, 10)]
    expanded = [(7, 3), (7, 8), (2, 8)]
    write_png(os.path.join(folder, '629.png'), draw(collapsed, False, (113, 111, 100), False))
    write_png(os.path.join(folder, '627.png'), draw(collapsed, False, (20, 140, 200), True))
    write_png(os.path.join(folder, '626.png'), draw(expanded, True, (0, 0, 0), False))
    write_png(os.path.join(folder, '628.png'), draw(expanded, True, (20, 140, 200), True))


if __name__ == '__main__':
    main()
