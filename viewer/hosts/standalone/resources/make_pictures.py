#!/usr/bin/env python3
"""Draws the viewer's pictures into the folder given: NOPREVIEW.bmp (8 bits with a 256-entry
palette: the open dialog shows it when a file has no thumbnail), the about box's logo strips,
the navigation summary's pictures (24 bits) and the program icon.

    make_pictures.py <folder>"""
import os
import struct
import sys


def bmp(path, width, height, bits, pixel, palette=None):
    row = (width * bits // 8 + 3) & ~3
    colours = len(palette) if palette else 0
    offset = 14 + 40 + 4 * colours
    body = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up rows
        line = bytearray()
        for x in range(width):
            v = pixel(x, y)
            line += bytes([v]) if bits == 8 else bytes([v[2], v[1], v[0]])
        body += line + bytes(row - len(line))
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(body), 0, 0, offset))
        f.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(body), 2835, 2835, colours, 0))
        for r, g, b in palette or []:
            f.write(bytes([b, g, r, 0]))
        f.write(body)


def nopreview(folder):
    # A grey ramp with a dark diagonal cross: plainly "nothing to show".
    palette = [(i, i, i) for i in range(256)]
    size = 128

    def pixel(x, y):
        if abs(x - y) < 3 or abs(x + y - size + 1) < 3:
            return 40
        return 160 + (x + y) * 60 // (2 * size)

    bmp(os.path.join(folder, "NOPREVIEW.bmp"), size, size, 8, pixel, palette)


def strips(folder):
    colours = [(0, 64, 128), (0, 128, 160), (64, 160, 192)]
    for i, c in enumerate(colours):
        bmp(os.path.join(folder, "logo%d.bmp" % (i + 1)), 96, 32, 24,
            lambda x, y, c=c: tuple(min(255, v + x) for v in c))
    for i in range(5):
        bmp(os.path.join(folder, "help%d.bmp" % (i + 1)), 32, 32, 24,
            lambda x, y, i=i: (255, 255, 255) if abs(x - 16) + abs(y - 16) < 4 + 2 * i else (0, 96, 160))


def icon(folder):
    size = 32
    pixels = bytearray()
    for y in range(size - 1, -1, -1):
        for x in range(size):
            inside = (x - 15.5) ** 2 + (y - 15.5) ** 2 < 15 ** 2
            pixels += bytes([200, 120, 0, 255]) if inside else bytes([0, 0, 0, 0])
    mask = bytes(size * 4)  # rows of 32 bits, all drawn through the alpha
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    with open(os.path.join(folder, "viewer.ico"), "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, 1))
        f.write(struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16))
        f.write(image)


if __name__ == "__main__":
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    nopreview(out)
    strips(out)
    icon(out)
