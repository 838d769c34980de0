#!/usr/bin/env python3
"""Draws the engine's pictures: LOGO, a 160 x 80 palette bitmap (the name in blocks on white),
and the idle logo, 64 x 64 in four 32 x 32 icons (a ring with a dot, the corner of a view)."""
import os
import struct
import sys

LETTERS = {
    "K": ["X...X", "X..X.", "XXX..", "X..X.", "X...X"],
    "U": ["X...X", "X...X", "X...X", "X...X", ".XXX."],
    "V": ["X...X", "X...X", "X...X", ".X.X.", "..X.."],
    "O": [".XXX.", "X...X", "X...X", "X...X", ".XXX."],
}


def bitmap(width, height, pixels, palette):
    """A bitmap file of 8-bit rows (bottom-up) with the given palette."""
    stride = (width + 3) & ~3
    rows = b"".join(bytes(pixels[y * width:(y + 1) * width]) + b"\0" * (stride - width)
                    for y in reversed(range(height)))
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(rows), 0, 0, len(palette), 0)
    offset = 14 + len(info) + len(table)
    return struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset) + info + table + rows


def logo():
    width, height = 160, 80
    pixels = [0] * (width * height)
    for i, letter in enumerate("KUVO"):
        for y, line in enumerate(LETTERS[letter]):
            for x, c in enumerate(line):
                if c != "X":
                    continue
                for dy in range(6):
                    for dx in range(6):
                        px, py = 14 + i * 36 + x * 6 + dx, 25 + y * 6 + dy
                        pixels[py * width + px] = 1
    return bitmap(width, height, pixels, [(255, 255, 255), (32, 64, 160)] + [(0, 0, 0)] * 254)


def icon(quadrant):
    """One 32 x 32 corner of the idle logo: 32-bit colour, its mask from the alpha."""
    ox, oy = (quadrant % 2) * 32, (quadrant // 2) * 32
    colour = []
    mask_rows = []
    for y in reversed(range(32)):
        bits = 0
        for x in range(32):
            gx, gy = ox + x - 31.5, oy + y - 31.5
            d = (gx * gx + gy * gy) ** 0.5
            inside = 20 <= d <= 28 or d <= 8
            colour.append(struct.pack("<BBBB", 160, 64, 32, 255) if inside else b"\0\0\0\0")
            if not inside:
                bits |= 1 << (31 - x)
        mask_rows.append(struct.pack(">I", bits))
    image = (struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 32, 0, 0, 0, 0, 0, 0) + b"".join(colour) +
             b"".join(mask_rows))
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(image), 22) + image


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    names = ["idle_top_left", "idle_top_right", "idle_bottom_left", "idle_bottom_right"]
    for quadrant, name in enumerate(names):
        with open(os.path.join(folder, name + ".ico"), "wb") as f:
            f.write(icon(quadrant))
    with open(os.path.join(folder, "logo.bmp"), "wb") as f:
        f.write(logo())


if __name__ == "__main__":
    main()
