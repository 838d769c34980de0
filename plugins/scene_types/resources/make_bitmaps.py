#!/usr/bin/env python3
"""Draws the bitmaps of one scene-type library (its type icon, its slot pictures and its about
picture) as palette BMP files and writes the resource script that names them.

usage: make_bitmaps.py <output folder> <library>
"""
import math
import os
import struct
import sys

# The palette: 0 white, 1 black, 2..9 a few drawing colours, then a grey ramp.
BASE = [(255, 255, 255), (0, 0, 0), (192, 192, 192), (128, 128, 128), (40, 90, 160), (200, 60, 40),
        (60, 150, 70), (230, 190, 40), (120, 170, 220), (250, 235, 200)]
WHITE, BLACK, FACE, SHADOW, BLUE, RED, GREEN, YELLOW, SKY, SAND = range(10)


def palette(colours):
    pal = list(BASE[:colours])
    while len(pal) < colours:
        g = int(255 * (len(pal) - 10) / max(1, colours - 11))
        pal.append((g, g, g))
    return pal


class Canvas:
    def __init__(self, w, h, back=FACE):
        self.w, self.h = w, h
        self.px = [[back] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[int(y)][int(x)] = c

    def rect(self, x0, y0, x1, y1, c, fill=None):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                edge = y in (y0, y1) or x in (x0, x1)
                if edge:
                    self.put(x, y, c)
                elif fill is not None:
                    self.put(x, y, fill)

    def line(self, x0, y0, x1, y1, c):
        n = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for i in range(n + 1):
            t = i / n
            self.put(round(x0 + (x1 - x0) * t), round(y0 + (y1 - y0) * t), c)

    def circle(self, cx, cy, r, c, fill=None, half=None):
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot(x - cx, y - cy)
                if half == 'right' and x < cx or half == 'left' and x > cx:
                    continue
                if abs(d - r) < 0.7:
                    self.put(x, y, c)
                elif fill is not None and d < r:
                    self.put(x, y, fill)

    def cube(self, x, y, s, c, shade=None):
        d = s // 3
        front = (x, y + d, x + s, y + d + s)
        if shade == 'front':
            self.rect(*front, c, SKY)
        else:
            self.rect(*front, c)
        for a, b in ((0, 0), (s, 0), (s, s)):
            self.line(x + a, y + d + b, x + a + d, y + b, c)
        self.line(x + d, y, x + s + d, y, c)
        self.line(x + s + d, y, x + s + d, y + s, c)
        if shade == 'top':
            for i in range(1, d):
                self.line(x + i, y + d - i, x + s + i, y + d - i, SKY)
        if shade == 'right':
            for i in range(1, d):
                self.line(x + s + i, y + d - i, x + s + i, y + d + s - i, SKY)


def draw(subject, w, h):
    c = Canvas(w, h)
    m = min(w, h)
    cx, cy = w // 2, h // 2
    if subject == 'icon':
        c.circle(cx, cy, m // 2 - 2, BLACK, BLUE)
    elif subject == 'flat':
        c.rect(w // 2 - 4, 10, w - 6, h // 2, BLACK, SAND)
        c.rect(w // 2 - 10, 16, w - 12, h // 2 + 6, BLACK, SKY)
        c.rect(6, h // 2 + 4, w // 2, h - 10, BLACK, SHADOW)
        c.circle(w // 4 + 3, h * 3 // 4 - 3, m // 8, BLACK, BLACK)
    elif subject == 'qtcubic':
        c.cube(12, 12, m // 2 + 4, BLACK, 'front')
        c.rect(cx - 10, cy - 2, cx + 2, cy + 8, BLACK, RED)
    elif subject == 'bubble':
        c.circle(cx, cy, m // 2 - 6, BLACK, SKY)
        for x in range(10, w - 10, 3):
            c.put(x, cy + (x // 3) % 2, RED)
    elif subject == 'strip':
        s = (w - 8) // 6
        for i in range(6):
            c.rect(4 + i * s, cy - s // 2, 4 + (i + 1) * s, cy + s // 2, BLACK, SKY if i % 2 else SAND)
    elif subject == 'equirect':
        c.circle(cx, h - 10, m // 2 - 6, BLACK, SKY)
        for x in range(10, w - 10, 8):
            c.line(x, h - 10, x, 20, SHADOW)
        c.line(10, 14, w - 12, 14, RED)
        c.line(w - 18, 10, w - 12, 14, RED)
        c.line(w - 18, 18, w - 12, 14, RED)
    elif subject.startswith('face-'):
        c.cube(12, 14, m // 2 + 4, BLACK, {'front': 'front', 'top': 'top', 'right': 'right'}.get(subject[5:]))
        c.rect(2, h - 12, 2 + 8 * len(subject), h - 4, FACE)
        marks = {'back': 2, 'left': 3, 'bottom': 4}
        for i in range(marks.get(subject[5:], 1)):
            c.rect(4 + i * 6, h - 10, 8 + i * 6, h - 6, RED, RED)
    elif subject in ('hemi-right', 'hemi-left'):
        c.circle(cx, cy, m // 2 - 6, BLACK, SKY, half=subject[5:])
        c.line(cx, 6, cx, h - 6, BLACK)
    elif subject.startswith('sector-'):
        n = int(subject[7:])
        r = m // 2 - 6
        c.circle(cx, cy, r, BLACK, SKY)
        for y in range(h):
            for x in range(w):
                if math.hypot(x - cx, y - cy) < r - 1:
                    a = (math.degrees(math.atan2(x - cx, cy - y)) + 360) % 360
                    if int(a // 120) == n:
                        c.put(x, y, YELLOW)
        for k in range(3):
            a = math.radians(k * 120)
            c.line(cx, cy, cx + r * math.sin(a), cy - r * math.cos(a), BLACK)
    elif subject == 'about':
        for y in range(h):
            for x in range(w):
                c.put(x, y, 10 + (y * 200) // h)
        c.circle(w - 90, 100, 70, BLACK, SKY)
        c.rect(0, 200, w - 1, 240, BLUE, BLUE)
    return c


def write_bmp(path, canvas, bits):
    colours = 1 << bits
    pal = palette(colours)
    rows = []
    for y in reversed(range(canvas.h)):  # bottom-up
        if bits == 8:
            row = bytes(canvas.px[y])
        else:
            vals = [min(v, colours - 1) for v in canvas.px[y]] + [0]
            row = bytes((vals[i] << 4) | vals[i + 1] for i in range(0, canvas.w, 2))
        row += b"\0" * ((4 - len(row) % 4) % 4)
        rows.append(row)
    pixels = b"".join(rows)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in pal)
    offset = 14 + 40 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.w, canvas.h, 1, bits, 0, len(pixels), 2835, 2835, colours, 0)
    with open(path, "wb") as f:
        f.write(header + info + table + pixels)


# Each library's slot pictures: bitmap number -> subject.
SLOTS = {
    'kvo_source': {102: 'bubble'},
    'flat_source': {102: 'flat'},
    'qtcubic_source': {102: 'qtcubic'},
    'bubble_source': {102: 'bubble'},
    'cube_strip_source': {102: 'strip'},
    'equirect_source': {102: 'equirect'},
    'cube_faces_source': {104: 'face-back', 105: 'face-bottom', 106: 'face-front', 107: 'face-left',
                          108: 'face-right', 109: 'face-top'},
    'hemi1_source': {247: 'hemi-left'},
    'hemi2_source': {255: 'hemi-right', 247: 'hemi-left'},
    'hemi3_source': {256: 'sector-0', 257: 'sector-1', 258: 'sector-2'},
}


def main():
    out, library = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    entries = [(101, 'icon', 16, 16, 4 if library == 'kvo_source' else 8)]
    slot_height = 74 if library == 'kvo_source' else 75
    entries += [(n, s, 73, slot_height, 8) for n, s in sorted(SLOTS[library].items())]
    entries.append((103, 'about', 420, 247, 8))
    lines = ["// The bitmaps of " + library + " (drawn at build time)."]
    for number, subject, w, h, bits in entries:
        path = os.path.join(out, "%s_%d.bmp" % (library, number))
        write_bmp(path, draw(subject, w, h), bits)
        lines.append('%d BITMAP "%s"' % (number, path.replace("\\", "/")))
    with open(os.path.join(out, library + ".rc"), "w") as f:
        f.write("\n".join(lines) + "\n")


main()
