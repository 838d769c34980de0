#!/usr/bin/env python3
"""Draws the plug-in's cursors and icons: make_resources.py <folder>.

Ten 32 x 32 monochrome cursors (an arrow for each of eight directions, a plus and a minus for the
zoom cursors over links) and two 32 x 32 icons with alpha (a link mark and a star for a new
target)."""
import math
import os
import struct
import sys

SIZE = 32


def cursor(path, pixels, hotspot):
    """pixels: set of (x, y) drawn black with a white outline; everything else transparent."""
    outline = set()
    for (x, y) in pixels:
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                p = (x + dx, y + dy)
                if 0 <= p[0] < SIZE and 0 <= p[1] < SIZE and p not in pixels:
                    outline.add(p)
    row_bytes = SIZE // 8
    xor = bytearray()
    andm = bytearray()
    for y in reversed(range(SIZE)):  # bottom-up rows
        xrow = bytearray(row_bytes)
        arow = bytearray(b"\xff" * row_bytes)
        for x in range(SIZE):
            if (x, y) in pixels or (x, y) in outline:
                arow[x // 8] &= ~(0x80 >> (x % 8)) & 0xFF
            if (x, y) in outline:
                xrow[x // 8] |= 0x80 >> (x % 8)  # white
        xor += xrow
        andm += arow
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 1, 0, len(xor) + len(andm), 0, 0, 2, 0)
    palette = struct.pack("<II", 0x000000, 0xFFFFFF)
    image = header + palette + bytes(xor) + bytes(andm)
    directory = struct.pack("<HHH", 0, 2, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, hotspot[0], hotspot[1],
                                                             len(image), 22)
    with open(path, "wb") as f:
        f.write(directory + image)


def icon(path, colour_at):
    """colour_at(x, y) -> (r, g, b, a)."""
    xor = bytearray()
    andm = bytearray()
    for y in reversed(range(SIZE)):
        arow = bytearray(SIZE // 8)
        for x in range(SIZE):
            r, g, b, a = colour_at(x, y)
            xor += bytes((b, g, r, a))
            if a == 0:
                arow[x // 8] |= 0x80 >> (x % 8)
        andm += arow
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(andm), 0, 0, 0, 0)
    image = header + bytes(xor) + bytes(andm)
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
    with open(path, "wb") as f:
        f.write(directory + image)


def arrow(angle):
    """An arrow through the centre pointing at angle (degrees, 0 = right, counter-clockwise)."""
    c = 15.5
    ux, uy = math.cos(math.radians(angle)), -math.sin(math.radians(angle))
    pts = set()
    for t in range(-10, 11):
        for w in (-1, 0, 1):
            x = c + ux * t - uy * w * 0.6
            y = c + uy * t + ux * w * 0.6
            pts.add((int(round(x)), int(round(y))))
    tip = (c + ux * 11, c + uy * 11)
    for s in range(1, 7):
        for side in (-1, 1):
            a = math.radians(angle + side * 150)
            pts.add((int(round(tip[0] + math.cos(a) * s)), int(round(tip[1] - math.sin(a) * s))))
    hot = (int(round(tip[0])), int(round(tip[1])))
    return pts, hot


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    # Resource identifiers by direction index 0 to 7 (up, then clockwise in steps of 45 degrees).
    ids = [269, 271, 268, 277, 270, 274, 267, 273]
    for index, rid in enumerate(ids):
        pts, hot = arrow(90 - 45 * index)
        cursor(os.path.join(out, "cursor%d.cur" % rid), pts, hot)
    plus = {(x, 15) for x in range(6, 26)} | {(x, 16) for x in range(6, 26)}
    cursor(os.path.join(out, "cursor276.cur"), plus, (15, 15))
    plus |= {(15, y) for y in range(6, 26)} | {(16, y) for y in range(6, 26)}
    cursor(os.path.join(out, "cursor275.cur"), plus, (15, 15))

    def link(x, y):
        d = math.hypot(x - 15.5, y - 15.5)
        if d < 13:
            return (20, 90, 200, 255) if d > 9 or abs(x - y) < 3 else (255, 255, 255, 255)
        return (0, 0, 0, 0)

    def star(x, y):
        a = math.atan2(y - 15.5, x - 15.5)
        r = math.hypot(x - 15.5, y - 15.5)
        edge = 8 + 6 * math.cos(5 * a)
        return (250, 200, 20, 255) if r < edge else (0, 0, 0, 0)

    icon(os.path.join(out, "icon231.ico"), link)
    icon(os.path.join(out, "icon102.ico"), star)


main()
