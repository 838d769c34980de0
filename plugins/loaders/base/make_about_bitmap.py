#!/usr/bin/env python3
"""Writes a loader library's about bitmap (resource 103): a 24-bit BMP with a soft vertical
gradient, on which the plug-in base draws the version and the long name."""
import struct
import sys

path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rows = []
for y in range(height):  # bottom row first
    t = y / max(1, height - 1)
    blue, green, red = int(120 + 80 * t), int(70 + 60 * t), int(30 + 30 * t)
    row = bytes([blue, green, red]) * width
    rows.append(row + b"\0" * ((4 - len(row) % 4) % 4))
pixels = b"".join(rows)
header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
with open(path, "wb") as f:
    f.write(header + info + pixels)
