#!/usr/bin/env python3
"""Compares our cube faces and flat view with ffmpeg's v360 filter on the same scene.

Orientation, ours -> v360:
- Our equirectangular images have pan 0 at a quarter of the width; v360 has yaw 0 at the
  centre. The scene is handed to v360 turned: every column moves a quarter of the width to the
  right, so that v360's longitude equals our pan.
- Our faces, in order, look front, back, left (pan -90), right (pan +90), up (tilt -90) and
  down (tilt +90): v360 out_forder "fblrud", no face rotation.
- Our flat view: pan p is v360 yaw p; our tilt t (positive looks down) is v360 pitch -t; the
  field of view follows from the focal length: h_fov = 2 atan(w / 2f).
Usage: v360_compare.py <folder holding the files the test wrote>
"""
import math
import os
import subprocess
import sys
import tempfile


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    assert fields[0] == b"P6" and fields[3] == b"255", path
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos:pos + w * h * 3]


def write_ppm(path, w, h, pixels):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(pixels)


def psnr(a, b, w, box):
    x0, y0, x1, y1 = box
    se, n = 0, 0
    for y in range(y0, y1):
        ra = a[(y * w + x0) * 3:(y * w + x1) * 3]
        rb = b[(y * w + x0) * 3:(y * w + x1) * 3]
        se += sum((p - q) * (p - q) for p, q in zip(ra, rb))
        n += len(ra)
    return 99.0 if se == 0 else 10 * math.log10(255.0 * 255.0 * n / se)


def v360(src, dst, options):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", src, "-vf", "v360=" + options, "-frames:v", "1", dst],
                   check=True)


def main():
    folder = sys.argv[1]
    params = {}
    for line in open(os.path.join(folder, "v360_params.txt")):
        parts = line.split()
        params[parts[0]] = parts[1:]
    w, h, equi = read_ppm(os.path.join(folder, "v360_equirect.ppm"))
    shift = w // 4
    turned = bytearray(len(equi))
    for y in range(h):
        row = equi[y * w * 3:(y + 1) * w * 3]
        turned[y * w * 3:(y + 1) * w * 3] = row[(w - shift) * 3:] + row[:(w - shift) * 3]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "turned.ppm")
        write_ppm(src, w, h, bytes(turned))

        # Cube faces: each face away from its outermost 2 pixels (our faces reach half a pixel
        # further out than v360's); tolerance 40 dB per face.
        c = int(params["face"][0])
        v360(src, os.path.join(tmp, "cube.ppm"),
             "input=e:output=c6x1:out_forder=fblrud:out_frot=000000:interp=linear:w=%d:h=%d" % (6 * c, c))
        fw, fh, theirs = read_ppm(os.path.join(tmp, "cube.ppm"))
        ow, oh, ours = read_ppm(os.path.join(folder, "v360_cube_ours.ppm"))
        assert (fw, fh) == (ow, oh), ((fw, fh), (ow, oh))
        for k, name in enumerate("front back left right up down".split()):
            value = psnr(ours, theirs, ow, (k * c + 2, 2, (k + 1) * c - 2, c - 2))
            print("cube face %-5s PSNR %.2f dB" % (name, value))
            if value < 40.0:
                failures.append("face " + name)

        # Flat view: tolerance 40 dB.
        tw, th, hfov, vfov, pan, tilt = params["flat"]
        v360(src, os.path.join(tmp, "flat.ppm"),
             "input=e:output=flat:interp=linear:w=%s:h=%s:h_fov=%s:v_fov=%s:yaw=%s:pitch=%s"
             % (tw, th, hfov, vfov, pan, -float(tilt)))
        fw, fh, theirs = read_ppm(os.path.join(tmp, "flat.ppm"))
        ow, oh, ours = read_ppm(os.path.join(folder, "v360_flat_ours.ppm"))
        assert (fw, fh) == (ow, oh), ((fw, fh), (ow, oh))
        value = psnr(ours, theirs, ow, (1, 1, ow - 1, oh - 1))
        print("flat view PSNR %.2f dB" % value)
        if value < 40.0:
            failures.append("flat view")
    if failures:
        print("below tolerance: " + ", ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
