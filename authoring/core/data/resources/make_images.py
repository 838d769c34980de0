#!/usr/bin/env python3
"""Draws the program's replaceable pictures: the splash bitmap shown when no scene is displayed
(a 24-bit Windows bitmap file) and the program icon (a Windows icon file holding 32 x 32 and
16 x 16 images with an alpha channel and a transparency mask).

    make_images.py <output folder>      writes splash.bmp and main.ico there
"""
import math
import os
import struct
import sys

SPLASH_W, SPLASH_H = 480, 300

# Upper-case letters of a 5 x 7 pixel font, one string of five columns' bits per row.
FONT = {
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
}


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def splash_pixels():
    """Rows from the top, each a list of (r, g, b): a sky over a mountain ridge at dusk, the
    sun, a faint grid of meridians and the program's name."""
    horizon = int(SPLASH_H * 0.62)
    rows = []
    for y in range(SPLASH_H):
        row = []
        for x in range(SPLASH_W):
            if y < horizon:
                colour = mix((18, 32, 84), (238, 170, 110), (y / horizon) ** 1.6)
                d = math.hypot(x - SPLASH_W * 0.72, y - horizon * 0.86)
                if d < 26:
                    colour = (255, 236, 180)
                elif d < 60:
                    colour = mix(colour, (255, 220, 150), (60 - d) / 34 * 0.6)
            else:
                colour = mix((58, 46, 60), (20, 18, 28), (y - horizon) / (SPLASH_H - horizon))
            ridge = horizon - 34 - 22 * math.sin(x / 37.0) - 12 * math.sin(x / 11.0 + 1.3) - 6 * math.sin(x / 5.3)
            if ridge <= y < horizon + 1:
                colour = mix((40, 36, 58), (70, 56, 72), (y - ridge) / max(1.0, horizon - ridge))
            if x % 60 == 0 or y % 50 == 0:
                colour = mix(colour, (255, 255, 255), 0.12)
            row.append(colour)
        rows.append(row)
    draw_text(rows, "SCENEWRIGHT", scale=4, top=54)
    return rows


def draw_text(rows, text, scale, top):
    width = len(text) * 6 * scale - scale
    left = (SPLASH_W - width) // 2
    for i, letter in enumerate(text):
        glyph = FONT[letter]
        for gy, bits in enumerate(glyph):
            for gx, bit in enumerate(bits):
                if bit != "1":
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        x = left + (i * 6 + gx) * scale + dx
                        y = top + gy * scale + dy
                        rows[y + 2][x + 2] = mix(rows[y + 2][x + 2], (0, 0, 0), 0.5)  # shadow
        for gy, bits in enumerate(glyph):
            for gx, bit in enumerate(bits):
                if bit != "1":
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        rows[top + gy * scale + dy][left + (i * 6 + gx) * scale + dx] = (250, 250, 245)


def bmp_file(rows):
    """A bottom-up 24-bit bitmap file: file header, 40-byte information header, pixels with
    rows padded to four bytes."""
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        pixels += line
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + bytes(pixels)


def globe(size):
    """Rows from the top of (r, g, b, a): a globe with meridians and parallels, transparent
    around it."""
    c = (size - 1) / 2.0
    radius = size / 2.0 - 0.5
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            dx, dy = (x - c) / radius, (y - c) / radius
            d = math.hypot(dx, dy)
            if d > 1.0:
                row.append((0, 0, 0, 0))
                continue
            colour = mix((40, 120, 210), (14, 48, 120), d ** 2)
            # The small image keeps only the equator, one meridian and the rim.
            line_width = (1.6 if size >= 32 else 1.2) / radius
            parallels = (-0.5, 0.0, 0.5) if size >= 32 else (0.0,)
            meridians = (-0.7, 0.0, 0.7) if size >= 32 else (0.0,)
            on_line = any(abs(dy - p) < line_width / 2 for p in parallels)
            for meridian in meridians:
                # A meridian seen from the equator: x = sin(longitude) x the circle's half width.
                if abs(dx - math.sin(meridian) * math.sqrt(max(0.0, 1 - dy * dy))) < line_width / 2:
                    on_line = True
            if on_line or d > 1.0 - line_width:
                colour = (235, 245, 255)
            row.append(colour + (255,))
        rows.append(row)
    return rows


def ico_file(images):
    """A Windows icon file of 32-bit images: directory, then per image an information header
    (height doubled for the mask), the bottom-up BGRA pixels and the 1-bit AND mask."""
    blobs = []
    for rows in images:
        size = len(rows)
        xor = bytearray()
        mask = bytearray()
        mask_stride = ((size + 31) // 32) * 4
        for row in reversed(rows):
            bits = bytearray(mask_stride)
            for x, (r, g, b, a) in enumerate(row):
                xor += bytes((b, g, r, a))
                if a == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bits
        info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        blobs.append((size, info + bytes(xor) + bytes(mask)))
    out = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for size, blob in blobs:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    for _, blob in blobs:
        out += blob
    return out


def write(path, data):
    # A file half written by an interrupted build must not pass for a finished one.
    temp = path + ".part"
    with open(temp, "wb") as f:
        f.write(data)
    os.replace(temp, path)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, "splash.bmp"), bmp_file(splash_pixels()))
    write(os.path.join(folder, "main.ico"), ico_file([globe(32), globe(16)]))


if __name__ == "__main__":
    main()
