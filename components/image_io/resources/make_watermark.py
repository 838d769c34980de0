#!/usr/bin/env python3
"""Draws the proof watermark: a 1024 x 2048 grey picture, 8 bits per pixel, uncompressed BMP.

Palette entry 0 is black and entry i (1..255) the grey level 256 - i. The background is grey 4
(entry 252); the marks, grey 252 (entry 4), are a ring and a diagonal lattice of short bars in
each of the two squares, the proportions of a two-hemisphere panorama."""
import math
import struct
import sys

W, H = 1024, 2048
BACK, MARK = 252, 4


def pixel(x, y):
    sy = y % W  # the same picture in both squares
    cx = cy = W / 2 - 0.5
    r = math.hypot(x - cx, sy - cy)
    if 300 <= r < 324:
        return MARK
    # Bars along the diagonal, 96 pixels apart, 40 long and 10 wide.
    u, v = (x + sy) % 96, (x - sy) % 96
    if u < 10 and v < 40 and r < 470:
        return MARK
    return BACK


def main(path):
    row_bytes = W  # a multiple of 4 already
    palette = b"".join(struct.pack("<BBBB", g, g, g, 0) for g in [0] + [256 - i for i in range(1, 256)])
    pixels = bytearray()
    for y in range(H - 1, -1, -1):  # bottom row first
        pixels += bytes(pixel(x, y) for x in range(W))
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 8, 0, row_bytes * H, 2835, 2835, 256, 256)
    with open(path, "wb") as f:
        f.write(header + info + palette + pixels)


if __name__ == "__main__":
    main(sys.argv[1])
