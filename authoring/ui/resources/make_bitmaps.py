#!/usr/bin/env python3
"""Draws the pictures of Scenewright's main window as 24-bit Windows bitmap files: the main
toolbar (five 25 x 25 images: Open, Save, Combine, Auto Stitch, Manual Stitch), the Navigate
button of the Paint Tools palette (16 x 16), the scene item icon (16 x 16), the placeholder of a
source without an image, the swap picture of the Color palette, the splash picture and the About
picture. Greys 128, 192 and 223 stand for the system's 3D colours.

    make_bitmaps.py <output folder>
"""
import math
import os
import struct
import sys

FACE, SHADOW, LIGHT = (192, 192, 192), (128, 128, 128), (223, 223, 223)


def write(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b), y from the top."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def toolbar(x, y):
    image, u = divmod(x, 25)
    v = y
    inside = 3 <= u <= 21 and 3 <= v <= 21
    if not inside:
        return FACE
    if image == 0:  # Open: a folder
        return (230, 190, 60) if v >= 8 else FACE if u > 10 else (200, 160, 40)
    if image == 1:  # Save: a disk
        if 6 <= u <= 18 and 4 <= v <= 9:
            return (255, 255, 255)
        return (40, 60, 140)
    if image == 2:  # Combine: two overlapping squares
        a = 3 <= u <= 14 and 3 <= v <= 14
        b = 10 <= u <= 21 and 10 <= v <= 21
        return (200, 60, 60) if a and not b else (60, 120, 200) if b else FACE
    d = math.hypot(u - 12, v - 12)
    if image == 3:  # Auto Stitch: a sphere with a seam
        if d <= 9:
            return (20, 20, 20) if abs(u - 12) <= 0 else (70, 150, 90)
        return FACE
    if d <= 9:  # Manual Stitch: a sphere with a hand-drawn cross
        return (20, 20, 20) if abs(u - 12) <= 0 or abs(v - 12) <= 0 else (150, 110, 60)
    return FACE


def navigate(x, y):
    # An arrow pointer.
    if x <= y and x < 9 and y < 13 and x >= 2:
        return (0, 0, 0)
    if 6 <= x <= 8 and 10 <= y <= 14:
        return (0, 0, 0)
    return FACE


def item(x, y):
    d = math.hypot(x - 7.5, y - 7.5)
    return (60, 110, 190) if d <= 6.5 else (255, 255, 255)


def placeholder(x, y):
    if x in (0, 63) or y in (0, 47):
        return SHADOW
    if abs(x * 48 - y * 64) < 64 or abs((63 - x) * 48 - y * 64) < 64:
        return SHADOW
    return LIGHT


def swap(x, y):
    # A bent double arrow.
    if (y == 2 and 2 <= x <= 11) or (x == 11 and 2 <= y <= 11):
        return (0, 0, 0)
    if (x + y == 4 and x <= 4) or (abs(x - 2) + abs(y - 2) == 2 and y >= 2 and x <= 4):
        return (0, 0, 0)
    if (y == 11 and 9 <= x <= 13 and abs(x - 11) <= 13 - y + 2) or (y == 10 and 10 <= x <= 12):
        return (0, 0, 0)
    return FACE


def splash(x, y, w=400, h=250):
    horizon = int(h * 0.62)
    if y < horizon:
        t = (y / horizon) ** 1.6
        c = tuple(int(a + (b - a) * t) for a, b in zip((18, 32, 84), (238, 170, 110)))
        if math.hypot(x - w * 0.72, y - horizon * 0.86) < 22:
            c = (255, 236, 180)
        return c
    ridge = horizon - 30 * abs(math.sin(x / 37.0)) - 12 * abs(math.sin(x / 11.0))
    return (58, 46, 60) if y > ridge else (20, 18, 28)


def about(x, y, w=400, h=320):
    t = y / h
    return tuple(int(a + (b - a) * t) for a, b in zip((236, 240, 250), (190, 200, 228)))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "toolbar128.bmp"), 125, 25, toolbar)
    write(os.path.join(out, "paint140.bmp"), 16, 16, navigate)
    write(os.path.join(out, "item131.bmp"), 16, 16, item)
    write(os.path.join(out, "placeholder150.bmp"), 64, 48, placeholder)
    write(os.path.join(out, "swap139.bmp"), 14, 14, swap)
    write(os.path.join(out, "splash155.bmp"), 400, 250, splash)
    write(os.path.join(out, "about163.bmp"), 400, 320, about)


if __name__ == "__main__":
    main()
