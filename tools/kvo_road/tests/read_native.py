#!/usr/bin/env python3
"""Reads the distributable native panorama file (the "sb" bubble file) without the suite's code:
its 464-byte little-endian header, and checks that the header's sizes account for the whole file.
Prints the texts and the start view; with --expect NAME=VALUE checks a field.
    read_native.py <file.kvo> [--expect name=Grossmugl field ...]"""
import struct
import sys

FIELDS = [
    ("signature", "H"), ("headerLength", "H"), ("checksum", "I"), ("version", "B"), ("projection", "B"),
    ("verticalFov", "H"), ("segmentCode", "B"), ("quality8", "B"), ("quality16", "B"), ("quality32", "B"),
    ("radius", "I"), ("paletteCount", "I"), ("thumbnailSize", "I"), ("image8Size", "I"),
    ("image16Size", "I"), ("image32Size", "I"), ("stacked", "B"), ("mirrored", "B"), ("reserved42", "B"),
    ("logo", "B"), ("name", "128s"), ("photographer", "64s"), ("keywords", "128s"), ("autoPanType", "B"),
    ("autoPanSpeed", "H"), ("horizontalFov", "H"), ("reserved369", "3s"), ("hotSpotCount", "I"),
    ("hotSpotSize", "I"), ("media1Size", "I"), ("media2Size", "I"), ("orientation", "3f"),
    ("startView", "4f"), ("auxSize", "I"), ("media3Size", "I"), ("transition", "B"), ("reserved425", "3s"),
    ("zoomMax", "f"), ("zoomMin", "f"), ("longitude", "f"), ("latitude", "f"), ("imageWidth", "H"),
    ("imageHeight", "H"), ("stcdLow", "H"), ("stcdHigh", "H"), ("reserved452", "8s"), ("extraLength", "I"),
]
FORMAT = "<" + "".join(f for _, f in FIELDS)
assert struct.calcsize(FORMAT) == 464


def read(path):
    data = open(path, "rb").read()
    if len(data) < 464 or data[:2] != b"sb":
        raise SystemExit(f"{path}: not a distributable native panorama (no 'sb' header)")
    values = struct.unpack_from(FORMAT, data)
    header, at = {}, 0
    for name, f in FIELDS:
        n = int(f[:-1]) if f[:-1].isdigit() and not f.endswith("s") else 1
        value = values[at:at + n]
        at += n
        value = value[0] if n == 1 else list(value)
        if isinstance(value, bytes):
            value = value.split(b"\0", 1)[0].decode("latin-1")
        header[name] = value
    return data, header


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    data, h = read(argv[1])
    if h["headerLength"] != 464:
        raise SystemExit(f"header length {h['headerLength']}, expected 464")
    parts = (h["headerLength"] + 4 * h["paletteCount"] + h["thumbnailSize"] + h["image8Size"] +
             h["image16Size"] + h["image32Size"] + h["hotSpotSize"] + h["media1Size"] + h["media2Size"] +
             h["auxSize"] + h["media3Size"] + h["extraLength"])
    if parts != len(data):
        raise SystemExit(f"the header's parts add up to {parts} bytes, the file has {len(data)}")
    for key in ("name", "photographer", "keywords"):
        print(f"{key}: {h[key]!r}")
    print("start view: pan %.3f tilt %.3f roll %.3f zoom %.3f (degrees, zoom)" % tuple(h["startView"]))
    print(f"image: {h['imageWidth']} x {h['imageHeight']}, {len(data)} bytes")
    failed = 0
    args = argv[2:]
    while args:
        if args[0] != "--expect" or len(args) < 2 or "=" not in args[1]:
            raise SystemExit(f"unknown argument {args[0]}")
        name, want = args[1].split("=", 1)
        got = h[name]
        if isinstance(got, list):
            ok = all(abs(g - float(w)) < 1e-3 for g, w in zip(got, want.split(",")))
        elif isinstance(got, str):
            ok = got == want.encode().decode("unicode_escape")
        else:
            ok = abs(got - float(want)) < 1e-3
        if not ok:
            print(f"{name}: {got!r}, expected {want!r}", file=sys.stderr)
            failed = 1
        args = args[2:]
    return failed


if __name__ == "__main__":
    sys.exit(main(sys.argv))
