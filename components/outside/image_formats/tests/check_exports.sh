#!/bin/sh
# Checks the files the image-format exporters wrote with outside tools, by the manifest the test
# program left beside them:
#   pixels <file> <width> <height>   ImageMagick reads <file>.rgba's pixels and that size
#   quality <file> <q>               ImageMagick opens it; its quantisation tables are cjpeg's at q
#   pages <file> <WxH>...            ImageMagick finds these pages
set -eu
cd "$1"
[ -s manifest.txt ] || { echo "no manifest"; exit 1; }
python3 - <<'PY'
import subprocess, sys

def tables(path):
    """The quantisation tables of a JPEG file, by table number."""
    data, at, found = open(path, "rb").read(), 2, {}
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
        if marker == 0xDB:
            body, i = data[at + 4:at + 2 + length], 0
            while i < len(body):
                precision, number = body[i] >> 4, body[i] & 15
                size = 128 if precision else 64
                found[number] = (precision, body[i + 1:i + 1 + size])
                i += 1 + size
        if marker == 0xDA:
            break
        at += 2 + length
    return found

failures = 0
def fail(text):
    global failures
    failures += 1
    print("FAIL", text)

for line in open("manifest.txt"):
    word = line.split()
    if not word:
        continue
    kind, name = word[0], word[1]
    size = subprocess.run(["identify", "-format", "%w %h\n", name], capture_output=True, text=True)
    if size.returncode != 0:
        fail("%s: ImageMagick cannot open it: %s" % (name, size.stderr.strip()))
        continue
    if kind == "pixels":
        if size.stdout.split() != word[2:4]:
            fail("%s: size %s" % (name, size.stdout.split()))
        pixels = subprocess.run(["convert", name, "-depth", "8", "rgba:-"], capture_output=True).stdout
        if pixels != open(name + ".rgba", "rb").read():
            fail("%s: ImageMagick reads other pixels" % name)
    elif kind == "quality":
        q = word[2]
        subprocess.run(["cjpeg", "-baseline", "-quality", q, "-outfile", name + ".cjpeg", "source.ppm"], check=True)
        ours, theirs = tables(name), tables(name + ".cjpeg")
        if not ours or ours != theirs:
            fail("%s: quantisation tables differ from cjpeg -quality %s" % (name, q))
    elif kind == "pages":
        pages = ["%sx%s" % tuple(l.split()) for l in size.stdout.splitlines()]
        if pages != word[2:]:
            fail("%s: pages %s" % (name, pages))
    print("checked", kind, name)
sys.exit(1 if failures else 0)
PY
