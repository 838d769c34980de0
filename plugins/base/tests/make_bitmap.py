#!/usr/bin/env python3
"""Writes the about bitmap of the plug-in base tests: a 24-bit BMP of one colour."""
import struct
import sys

path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
blue, green, red = 40, 90, 160  # a colour no font colour of the tests is
row = bytes([blue, green, red]) * width
row += b"\0" * ((4 - len(row) % 4) % 4)
pixels = row * height
header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
with open(path, "wb") as f:
    f.write(header + info + pixels)
