#!/usr/bin/env python3
"""Outside check of the images the engine's test program decoded (argument: its dumps folder).

Each decoded DIB was written as a bitmap file; ImageMagick must open it. A JPEG block's image
must match djpeg's decode of the deciphered block (same fast DCT, no fancy upsampling): exactly
at 24 bits; at 16 bits within the 5-bit steps and the decoder's +-16 dither (at most 14 levels a
channel, 5 on average); at 8 bits, quantised to the same palette (djpeg -map, Floyd-Steinberg),
within 1 level on average. A plain DIB block (deciphered) must be the very pixels decoded."""
import os
import subprocess
import sys
import tempfile


def read_ppm(data):
    parts = []
    i = 0
    while len(parts) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            while data[i:i + 1] != b"\n":
                i += 1
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        parts.append(data[i:j])
        i = j
    w, h, maxval = int(parts[1]), int(parts[2]), int(parts[3])
    assert parts[0] == b"P6" and maxval == 255, parts
    return w, h, data[i + 1:i + 1 + w * h * 3]


def imagemagick(path):
    out = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    return read_ppm(out)


def djpeg(path, palette=None):
    args = ["djpeg", "-dct", "fast", "-nosmooth"]
    if palette:
        args += ["-map", palette, "-dither", "fs"]
    out = subprocess.run(args + ["-ppm", path], check=True, capture_output=True).stdout
    return read_ppm(out)


def compare(a, b):
    if a[:2] != b[:2]:
        return None
    diffs = [abs(x - y) for x, y in zip(a[2], b[2])]
    return max(diffs), sum(diffs) / len(diffs)


def main(folder):
    manifest = os.path.join(folder, "manifest.txt")
    if not os.path.exists(manifest):
        print("no manifest in", folder)
        return 1
    failures = 0
    checked = 0
    for line in open(manifest):
        kind, name = line.split()
        base = os.path.join(folder, name)
        ours = imagemagick(base + ".bmp")
        if kind == "dib":
            theirs = imagemagick(base + "-block.bmp")
            limit = (0, 0)
        elif kind == "jpeg32":
            theirs = djpeg(base + ".jpg")
            limit = (0, 0)
        elif kind == "jpeg16":
            theirs = djpeg(base + ".jpg")
            limit = (14, 5)
        else:
            theirs = djpeg(base + ".jpg", base + "-palette.ppm")
            limit = (255, 1)
        result = compare(ours, theirs)
        checked += 1
        if result is None or result[0] > limit[0] or result[1] > limit[1]:
            print("FAIL: %s: %s against the outside reader (limit %s)" % (name, result, limit))
            failures += 1
        else:
            print("%s: max %d, mean %.2f" % (name, result[0], result[1]))
    print("%d images checked, %d failed" % (checked, failures))
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
