#!/usr/bin/env python3
"""Reads the bitmap the clipboard copy wrote with ImageMagick and checks its pixels: 10 x 5, the
displayed image's pixels where the L-shaped selection lay (blue 4x, green 5y, red 200 at image
position x, y), the key colour (0, 255, 0) in the unselected corner, and (0, 254, 0) where a
selected pixel was pure green."""
import subprocess
import sys

convert, path = sys.argv[1], sys.argv[2]
out = subprocess.run([convert, path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
size = subprocess.run([convert, path, "-format", "%w %h", "info:"], check=True, capture_output=True,
                      text=True).stdout.split()
assert size == ["10", "5"], size
bad = []
for y in range(5):
    for x in range(10):
        r, g, b = out[(y * 10 + x) * 3:(y * 10 + x) * 3 + 3]
        ix, iy = 10 + x, 10 + y
        if ix >= 15 and iy < 12:
            want = (0, 255, 0)
        elif (ix, iy) == (11, 11):
            want = (0, 254, 0)
        else:
            want = (200, (iy * 5) & 255, (ix * 4) & 255)
        if (r, g, b) != want:
            bad.append(((x, y), (r, g, b), want))
if bad:
    print("pixels differ:", bad[:5])
    sys.exit(1)
print("copied bitmap: 10 x 5, pixels as selected")
