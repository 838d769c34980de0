#!/usr/bin/env python3
"""Writes a paint tool library's pictures into a folder: the about bitmap (resource 103,
240 x 240), the palette button (101, 16 x 16) and the four cursors (102 to 105), each a plain
32 x 32 monochrome crosshair with its hot spot in the middle."""
import os
import struct
import sys

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)


def bitmap(path, width, height, colour):
    rows = []
    for y in range(height):
        t = y / max(1, height - 1)
        b, g, r = (int(c * (0.6 + 0.4 * t)) for c in colour)
        row = bytes([b, g, r]) * width
        rows.append(row + b"\0" * ((4 - len(row) % 4) % 4))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def cursor(path, variant):
    size = 32
    xor_rows, and_rows = [], []
    for y in range(size - 1, -1, -1):  # bottom row first
        xor_bits, and_bits = 0, 0xFFFFFFFF
        for x in range(size):
            ink = (x == 15 and 4 <= y <= 26) or (y == 15 and 4 <= x <= 26)
            ink = ink or (variant and 20 <= x <= 20 + variant * 2 and 22 <= y <= 24)
            if ink:
                and_bits &= ~(1 << (31 - x))
        xor_rows.append(struct.pack(">I", xor_bits))
        and_rows.append(struct.pack(">I", and_bits))
    image = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    image += bytes([0, 0, 0, 0, 255, 255, 255, 0]) + b"".join(xor_rows) + b"".join(and_rows)
    directory = struct.pack("<HHH", 0, 2, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 15, 15, len(image), 22)
    with open(path, "wb") as f:
        f.write(directory + image)


bitmap(os.path.join(folder, "about.bmp"), 240, 240, (200, 130, 60))
bitmap(os.path.join(folder, "button.bmp"), 16, 16, (60, 160, 220))
for i, cid in enumerate((102, 103, 104, 105)):
    cursor(os.path.join(folder, "cursor%d.cur" % cid), i)
