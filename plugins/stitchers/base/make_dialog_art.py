#!/usr/bin/env python3
"""The stitch dialog's pictures: six arrow bitmaps for the nudge buttons (16 x 16, 24 bits, on the
light grey that the dialog maps to the button face) and the move and resize cursors (32 x 32,
1 bit with mask).

    make_dialog_art.py <folder>

writes up.bmp, down.bmp, left.bmp, right.bmp, plus.bmp, minus.bmp, move.cur and resize.cur."""
import os
import struct
import sys

FACE = (192, 192, 192)
INK = (0, 0, 0)


def write_bmp(path, rows):
    """rows: top-down list of lists of (r, g, b)."""
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        pixels += line
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def glyph(size, inside):
    return [[INK if inside(x, y) else FACE for x in range(size)] for y in range(size)]


def triangle(direction):
    # A filled triangle pointing the given way, centred in 16 x 16.
    def inside(x, y):
        if direction == "up":
            return 4 <= y <= 10 and abs(x - 7.5) <= (y - 4) + 0.5
        if direction == "down":
            return 5 <= y <= 11 and abs(x - 7.5) <= (11 - y) + 0.5
        if direction == "left":
            return 4 <= x <= 10 and abs(y - 7.5) <= (x - 4) + 0.5
        return 5 <= x <= 11 and abs(y - 7.5) <= (11 - x) + 0.5
    return glyph(16, inside)


def sign(plus):
    def inside(x, y):
        bar = 3 <= x <= 12 and 7 <= y <= 8
        post = plus and 3 <= y <= 12 and 7 <= x <= 8
        return bar or post
    return glyph(16, inside)


def write_cursor(path, shape, hotspot):
    """shape(x, y) -> None (transparent), 0 (black) or 1 (white), for a 32 x 32 cursor."""
    size = 32
    xor_rows, and_rows = [], []
    for y in range(size):
        xor_bits, and_bits = 0, 0
        for x in range(size):
            value = shape(x, y)
            xor_bits <<= 1
            and_bits <<= 1
            if value is None:
                and_bits |= 1
            elif value == 1:
                xor_bits |= 1
        xor_rows.append(struct.pack(">I", xor_bits))
        and_rows.append(struct.pack(">I", and_bits))
    xor = b"".join(reversed(xor_rows))  # bottom-up
    mask = b"".join(reversed(and_rows))
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 1, 0, len(xor) + len(mask), 0, 0, 2, 0)
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    image = info + palette + xor + mask
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, hotspot[0], hotspot[1], len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(directory + entry + image)


def outlined(core):
    """A black shape with a white outline of one pixel."""
    def shape(x, y):
        if core(x, y):
            return 0
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                if core(x + dx, y + dy):
                    return 1
        return None
    return shape


def move_core(x, y):
    # A cross of two bars with arrow heads on all four ends, centred on (15, 15).
    cx = cy = 15
    dx, dy = x - cx, y - cy
    if abs(dx) <= 1 and abs(dy) <= 11:
        return True
    if abs(dy) <= 1 and abs(dx) <= 11:
        return True
    for along, across in ((dy, dx), (-dy, dx), (dx, dy), (-dx, dy)):
        if 8 <= along <= 13 and abs(across) <= 13 - along:
            return True
    return False


def resize_core(x, y):
    # A diagonal double arrow from the top left to the bottom right.
    u, v = (x - y), (x + y - 30)
    if abs(u) <= 1 and abs(v) <= 20:
        return True
    for along in (v, -v):
        if 13 <= along <= 21 and abs(u) <= 21 - along:
            return True
    return False


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name in ("up", "down", "left", "right"):
        write_bmp(os.path.join(folder, name + ".bmp"), triangle(name))
    write_bmp(os.path.join(folder, "plus.bmp"), sign(True))
    write_bmp(os.path.join(folder, "minus.bmp"), sign(False))
    write_cursor(os.path.join(folder, "move.cur"), outlined(move_core), (15, 15))
    write_cursor(os.path.join(folder, "resize.cur"), outlined(resize_core), (15, 15))


if __name__ == "__main__":
    main()
