#!/usr/bin/env python3
"""Draws the main window's icons (32 by 32 RGBA PNG, shrunk to 16 and 24 by the image lists)
into resources/icons/ from simple shapes.

    draw_main_window_icons.py <icons folder>

The navigation bar's item icons (envelope, person, calendar page, task, note, star or document
with a plus or cross badge, arrows, tools) and the tree, list and menu icons (exit, about,
files, update, folder commands, help, desktop, support, incoming mail). Rerunning the script
gives the same files byte for byte.
"""
import math, struct, sys, zlib

S = 4          # supersampling
N = 32 * S

class Canvas:
    def __init__(self):
        self.px = [[(0, 0, 0, 0)] * N for _ in range(N)]
    def put(self, x, y, c):
        if 0 <= x < N and 0 <= y < N:
            r, g, b = c[:3]; a = c[3] if len(c) > 3 else 255
            if a == 255:
                self.px[y][x] = (r, g, b, 255); return
            R, G, B, A = self.px[y][x]
            na = a + A * (255 - a) // 255
            if na == 0: return
            mix = lambda s, d: (s * a + d * A * (255 - a) // 255) // na
            self.px[y][x] = (mix(r, R), mix(g, G), mix(b, B), na)
    def fill(self, inside, c, box=(0, 0, 32, 32)):
        x0, y0, x1, y1 = [int(v * S) for v in box]
        for y in range(max(0, y0), min(N, y1 + 1)):
            for x in range(max(0, x0), min(N, x1 + 1)):
                if inside((x + 0.5) / S, (y + 0.5) / S):
                    self.put(x, y, c)
    def rect(self, x0, y0, x1, y1, c):
        self.fill(lambda x, y: x0 <= x <= x1 and y0 <= y <= y1, c, (x0, y0, x1, y1))
    def framed(self, x0, y0, x1, y1, face, edge, w=1.2):
        self.rect(x0, y0, x1, y1, edge); self.rect(x0 + w, y0 + w, x1 - w, y1 - w, face)
    def circle(self, cx, cy, r, c):
        self.fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, c, (cx - r, cy - r, cx + r, cy + r))
    def ellipse(self, cx, cy, rx, ry, c):
        self.fill(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1, c, (cx - rx, cy - ry, cx + rx, cy + ry))
    def poly(self, pts, c):
        xs = [p[0] for p in pts]; ys = [p[1] for p in pts]
        def inside(x, y):
            n = len(pts); j = n - 1; odd = False
            for i in range(n):
                xi, yi = pts[i]; xj, yj = pts[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    odd = not odd
                j = i
            return odd
        self.fill(inside, c, (min(xs), min(ys), max(xs), max(ys)))
    def line(self, x0, y0, x1, y1, w, c):
        dx, dy = x1 - x0, y1 - y0; L = math.hypot(dx, dy) or 1
        nx, ny = -dy / L * w / 2, dx / L * w / 2
        self.poly([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], c)
        self.circle(x0, y0, w / 2, c); self.circle(x1, y1, w / 2, c)
    def png(self, path):
        out = []
        for y in range(32):
            row = bytearray([0])
            for x in range(32):
                acc = [0, 0, 0, 0]
                for sy in range(S):
                    for sx in range(S):
                        r, g, b, a = self.px[y * S + sy][x * S + sx]
                        acc[0] += r * a; acc[1] += g * a; acc[2] += b * a; acc[3] += a
                a = acc[3]
                row += bytes([acc[0] // a, acc[1] // a, acc[2] // a, a // (S * S)] if a else [0, 0, 0, 0])
            out.append(bytes(row))
        raw = b"".join(out)
        chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
        data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 32, 32, 8, 6, 0, 0, 0)) + \
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        open(path, "wb").write(data)

DARK = (60, 70, 90); WHITE = (255, 255, 255); PAPER = (250, 250, 240)
BLUE = (40, 110, 200); GREEN = (40, 160, 60); RED = (205, 45, 40); GOLD = (240, 190, 40)

def envelope(c, x0=2, y0=7, x1=26, y1=24):
    c.framed(x0, y0, x1, y1, PAPER, DARK)
    c.line(x0 + 1, y0 + 1, (x0 + x1) / 2, (y0 + y1) / 2 + 1, 1.4, DARK)
    c.line(x1 - 1, y0 + 1, (x0 + x1) / 2, (y0 + y1) / 2 + 1, 1.4, DARK)
def plus(c):
    c.circle(24, 24, 7, GREEN); c.rect(20.5, 23, 27.5, 25, WHITE); c.rect(23, 20.5, 25, 27.5, WHITE)
def cross(c):
    c.circle(24, 24, 7, RED); c.line(21, 21, 27, 27, 2.2, WHITE); c.line(27, 21, 21, 27, 2.2, WHITE)
def person(c):
    c.circle(13, 9, 5.5, (235, 190, 150)); c.circle(13, 9, 5.5, (235, 190, 150))
    c.ellipse(13, 24, 10, 7.5, BLUE); c.rect(3, 24, 23, 30, (0, 0, 0, 0))
def calendar(c):
    c.framed(3, 4, 25, 26, WHITE, DARK); c.rect(4, 5, 24, 10, RED)
    for gy in (13, 17, 21):
        for gx in (7, 11, 15, 19):
            c.rect(gx, gy, gx + 2, gy + 2, (120, 130, 150))
def task(c):
    c.framed(4, 4, 24, 28, PAPER, DARK); c.rect(10, 2, 18, 6, (150, 150, 160))
    c.line(8, 16, 12, 21, 2.4, GREEN); c.line(12, 21, 20, 10, 2.4, GREEN)
def note(c):
    c.poly([(3, 3), (25, 3), (25, 19), (19, 25), (3, 25)], (200, 160, 20)); c.poly([(4, 4), (24, 4), (24, 18), (18, 24), (4, 24)], (255, 230, 110))
    c.poly([(18, 24), (24, 18), (18, 18)], (220, 190, 60))
    for ly in (9, 13, 17): c.rect(7, ly, 20 if ly < 17 else 15, ly + 1, (170, 140, 40))
def star(c, cx=14, cy=14, r=12, col=GOLD):
    pts = []
    for i in range(10):
        a = -math.pi / 2 + i * math.pi / 5; rr = r if i % 2 == 0 else r * 0.42
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    c.poly(pts, (170, 120, 20)); 
    pts2 = [(cx + (x - cx) * 0.82, cy + (y - cy) * 0.82) for x, y in pts]; c.poly(pts2, col)
def document(c):
    c.poly([(5, 2), (18, 2), (24, 8), (24, 29), (5, 29)], DARK); c.poly([(6.2, 3.2), (17.5, 3.2), (22.8, 8.5), (22.8, 27.8), (6.2, 27.8)], WHITE)
    c.poly([(17.5, 3.2), (17.5, 8.5), (22.8, 8.5)], (200, 200, 200))
    for ly in (12, 16, 20): c.rect(9, ly, 20, ly + 1, (140, 150, 170))
def arrow(c, direction, y=16, col=BLUE):
    if direction > 0:
        c.poly([(6, y - 3), (18, y - 3), (18, y - 8), (28, y), (18, y + 8), (18, y + 3), (6, y + 3)], col)
    else:
        c.poly([(26, y - 3), (14, y - 3), (14, y - 8), (4, y), (14, y + 8), (14, y + 3), (26, y + 3)], col)

icons = {}
def icon(i):
    def reg(f): icons[i] = f; return f
    return reg

@icon(239)
def _(c): envelope(c); plus(c)
@icon(240)
def _(c): envelope(c); cross(c)
@icon(242)
def _(c): envelope(c, 8, 12, 30, 28); arrow(c, -1, 9, (40, 110, 200))
@icon(228)
def _(c): envelope(c, 2, 12, 24, 28); arrow(c, 1, 9, (40, 110, 200))
@icon(517)
def _(c):
    c.framed(3, 17, 29, 29, (200, 210, 225), DARK)
    c.poly([(13, 2), (19, 2), (19, 12), (24, 12), (16, 21), (8, 12), (13, 12)], GREEN)
@icon(246)
def _(c): person(c); plus(c)
@icon(245)
def _(c): person(c); cross(c)
@icon(255)
def _(c): calendar(c); plus(c)
@icon(256)
def _(c): calendar(c); cross(c)
@icon(249)
def _(c): task(c); plus(c)
@icon(247)
def _(c): task(c); cross(c)
@icon(244)
def _(c): note(c); plus(c)
@icon(243)
def _(c): note(c); cross(c)
@icon(260)
def _(c): star(c); plus(c)
@icon(259)
def _(c): star(c); cross(c)
@icon(263)
def _(c):
    c.poly([(22, 3), (29, 10), (12, 27), (5, 20)], (230, 170, 50)); c.poly([(22, 3), (29, 10), (26, 13), (19, 6)], (220, 120, 140))
    c.poly([(5, 20), (12, 27), (3, 29)], (240, 220, 180)); c.poly([(3.5, 26), (6, 28.5), (3, 29)], DARK)
@icon(302)
def _(c): document(c); plus(c)
@icon(300)
def _(c): document(c); cross(c)
@icon(301)
def _(c): document(c); arrow(c, 1, 22, GREEN)
@icon(315)
def _(c):
    c.poly([(2, 7), (12, 7), (14, 10), (30, 10), (30, 27), (2, 27)], (200, 150, 40)); c.rect(3, 12, 29, 26, (250, 205, 90))
    document_small = [(14, 14), (22, 14), (25, 17), (25, 25), (14, 25)]; c.poly(document_small, WHITE)
@icon(393)
def _(c):
    c.line(10, 14, 10, 8, 3, (120, 125, 135)); c.line(22, 14, 22, 8, 3, (120, 125, 135))
    c.fill(lambda x, y: (x - 16) ** 2 + (y - 8) ** 2 <= 36 and (x - 16) ** 2 + (y - 8) ** 2 >= 12 and y <= 8, (120, 125, 135))
    c.framed(5, 14, 27, 29, GOLD, (150, 110, 20)); c.circle(16, 20, 2.5, DARK); c.rect(15, 21, 17, 26, DARK)
@icon(653)
def _(c):
    c.circle(10, 16, 7, GOLD); c.circle(10, 16, 2.6, (0, 0, 0, 0)); c.fill(lambda x, y: (x - 10) ** 2 + (y - 16) ** 2 <= 6.5, WHITE, (6, 12, 14, 20))
    c.rect(16, 14.5, 29, 17.5, GOLD); c.rect(24, 17, 26, 22, GOLD); c.rect(20, 17, 22, 20, GOLD)
@icon(654)
def _(c):
    c.circle(16, 16, 13, (30, 90, 170)); c.circle(16, 16, 11.6, (90, 170, 230))
    c.fill(lambda x, y: abs(x - 16) <= 0.7 or abs(y - 16) <= 0.7 or abs(((x - 16) / 5.5) ** 2 + ((y - 16) / 11.6) ** 2 - 1) < 0.12, (30, 90, 170), (3, 3, 29, 29))
    c.rect(4, 9.5, 28, 10.5, (30, 90, 170)); c.rect(4, 21.5, 28, 22.5, (30, 90, 170))
@icon(608)
def _(c):
    c.circle(16, 16, 14, (0, 150, 220))
    c.poly([(9, 8), (13, 7), (14, 12), (12, 14), (18, 20), (20, 18), (25, 19), (24, 23), (20, 25), (8, 13)], WHITE)
@icon(633)
def _(c):
    col = (110, 120, 135)
    c.circle(16, 16, 9.5, col)
    for k in range(8):
        a = k * math.pi / 4; c.line(16 + 9 * math.cos(a), 16 + 9 * math.sin(a), 16 + 13 * math.cos(a), 16 + 13 * math.sin(a), 4.2, col)
    c.circle(16, 16, 4.2, (0, 0, 0, 0)); c.fill(lambda x, y: (x - 16) ** 2 + (y - 16) ** 2 <= 16, WHITE, (11, 11, 21, 21))
@icon(104)
def _(c):
    cloud = (150, 185, 225)
    c.circle(11, 18, 7, cloud); c.circle(19, 14, 8.5, cloud); c.circle(24, 20, 6, cloud); c.rect(8, 18, 26, 26, cloud)
    c.poly([(13, 27), (19, 27), (19, 20), (23, 20), (16, 12), (9, 20), (13, 20)], GREEN)


# The tree, list and menu icons.
SKIN = (235, 190, 150); GREY = (120, 125, 135)

def folder_shape(c, opened=False):
    c.poly([(2, 7), (11, 7), (13, 10), (27, 10), (27, 26), (2, 26)], (200, 150, 40))
    if opened:
        c.rect(3.2, 11.2, 25.8, 24.8, (250, 205, 90))
        c.poly([(7, 15), (30, 15), (26, 26), (2, 26)], (200, 150, 40))
        c.poly([(8, 16.2), (28.3, 16.2), (25, 24.8), (3.8, 24.8)], (255, 220, 120))
    else:
        c.rect(3.2, 11.2, 25.8, 24.8, (250, 205, 90))
def glyph_disc(c, col):
    c.circle(16, 16, 14, col); c.circle(16, 16, 12.5, tuple(min(255, v + 40) for v in col))
def monitor(c, y0=4):
    c.framed(2, y0, 30, y0 + 18, (90, 160, 220), DARK, 1.6)
    c.rect(13, y0 + 18, 19, y0 + 22, DARK); c.rect(8, y0 + 22, 24, y0 + 24, DARK)
def gear(c, cx, cy, r, col=GREY):
    c.circle(cx, cy, r * 0.72, col)
    for k in range(8):
        a = k * math.pi / 4
        c.line(cx + r * 0.6 * math.cos(a), cy + r * 0.6 * math.sin(a), cx + r * math.cos(a), cy + r * math.sin(a), r * 0.45, col)
    c.circle(cx, cy, r * 0.3, WHITE)
def pencil(c):
    c.poly([(27, 14), (31, 18), (20, 29), (16, 25)], (230, 170, 50)); c.poly([(27, 14), (31, 18), (29, 20), (25, 16)], (220, 120, 140))
    c.poly([(16, 25), (20, 29), (14, 31)], (240, 220, 180)); c.poly([(14.5, 29.2), (15.8, 30.5), (14, 31)], DARK)

@icon(294)
def _(c):
    c.framed(4, 3, 18, 29, (150, 100, 60), DARK); c.rect(5.5, 4.5, 16.5, 27.5, (190, 135, 80)); c.circle(14, 16, 1.3, GOLD)
    c.poly([(16, 13), (23, 13), (23, 8), (31, 16), (23, 24), (23, 19), (16, 19)], GREEN)
@icon(295)
def _(c):
    glyph_disc(c, (40, 100, 200)); c.circle(16, 8.5, 2.2, WHITE); c.rect(14, 12.5, 18, 24, WHITE); c.rect(12, 22, 20, 24.5, WHITE); c.rect(12, 12.5, 15, 14.5, WHITE)
@icon(277)
def _(c): folder_shape(c)
@icon(278)
def _(c): folder_shape(c, True)
@icon(299)
def _(c):
    c.poly([(11, 2), (22, 2), (28, 8), (28, 24), (11, 24)], DARK); c.poly([(12.2, 3.2), (21.5, 3.2), (26.8, 8.5), (26.8, 22.8), (12.2, 22.8)], (225, 232, 245))
    document(c)
@icon(310)
def _(c):
    col = GREEN
    c.fill(lambda x, y: 7.5 ** 2 <= (x - 16) ** 2 + (y - 16) ** 2 <= 11 ** 2 and not (x > 16 and y < 16) and not (x < 16 and y > 16), col)
    c.poly([(16, 0.5), (23, 5), (16, 9.5)], col); c.poly([(16, 22.5), (9, 27), (16, 31.5)], col)
@icon(347)
def _(c): folder_shape(c); plus(c)
@icon(344)
def _(c): folder_shape(c); cross(c)
@icon(345)
def _(c): folder_shape(c); pencil(c)
@icon(348)
def _(c): folder_shape(c, True); c.poly([(19, 1), (29, 1), (29, 11), (26, 8), (21, 13), (17, 9), (22, 4)], GREEN)
@icon(374)
def _(c):
    c.framed(2, 9, 30, 24, (170, 175, 185), DARK); c.rect(4, 18, 28, 22, (140, 145, 155)); c.circle(25, 13.5, 1.6, GREEN)
@icon(375)
def _(c): monitor(c)
@icon(376)
def _(c):
    c.framed(9, 2, 23, 30, (70, 75, 90), DARK); c.rect(11, 5, 21, 23, (90, 160, 220)); c.circle(16, 26.5, 1.6, WHITE)
@icon(394)
def _(c):
    glyph_disc(c, (40, 100, 200))
    c.fill(lambda x, y: 3.2 ** 2 <= (x - 16) ** 2 + (y - 11) ** 2 <= 6 ** 2 and (y <= 11 or x >= 16), WHITE, (9, 4, 23, 18))
    c.rect(14.5, 15.5, 17.5, 20, WHITE); c.circle(16, 24, 2, WHITE)
@icon(296)
def _(c): monitor(c); gear(c, 24, 24, 7.5)
@icon(421)
def _(c):
    c.circle(16, 16, 14, DARK); c.circle(16, 16, 12.8, RED)
    c.fill(lambda x, y: abs(math.atan2(y - 16, x - 16) % (math.pi / 2) - math.pi / 4) < 0.38, WHITE, (3, 3, 29, 29))
    c.circle(16, 16, 7.5, DARK); c.circle(16, 16, 6.3, (0, 0, 0, 0)); c.fill(lambda x, y: (x - 16) ** 2 + (y - 16) ** 2 <= 6.3 ** 2, (90, 170, 230), (9, 9, 23, 23))
@icon(624)
def _(c): envelope(c, 2, 10, 26, 27); c.poly([(21, 1), (27, 1), (27, 9), (31, 9), (24, 17), (17, 9), (21, 9)], GREEN)

folder = sys.argv[1]
for number, draw in icons.items():
    canvas = Canvas(); draw(canvas); canvas.png(f"{folder}/{number}.png")
print(len(icons), "icons")
