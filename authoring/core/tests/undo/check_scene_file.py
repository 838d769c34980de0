#!/usr/bin/env python3
"""Reads the swap file that SceneFile.AFileIsLeftWithItsKeyForTheOutsideReader left behind, with
the cipher of check_cipher_dump.py (written there on its own from the system's conventions) and a
TagData reader of its own (four tag bytes in reading order, one type byte, a 32-bit little-endian
size for texts, binary data and lists only, then the data), and checks what the test's scene
holds: the 'KVRT' root, its sections in the order imgs, prms, meta, proj, and every image record
as wdth 'ui32', hght 'ui32', ornt 'ui08', modl 'ui32', pmap 'bin ' with the image's pixel memory.

    check_scene_file.py <folder the test wrote> <DesTables.h> <folder of check_cipher_dump.py>
"""
import struct
import sys

UI08, UI32, STR, BIN, LIST = 2, 6, 13, 14, 255
FIXED = {1: 1, 2: 1, 3: 2, 4: 2, 5: 4, 6: 4, 7: 8, 8: 8, 9: 4, 10: 8}


def read_chunk(data, pos):
    if pos + 5 > len(data):
        raise SystemExit(f"chunk header at {pos} runs past the end")
    tag, kind = data[pos : pos + 4], data[pos + 4]
    if kind in FIXED:
        size, start = FIXED[kind], pos + 5
    elif kind in (STR, BIN, LIST):
        (size,) = struct.unpack_from("<I", data, pos + 5)
        start = pos + 9
    else:
        raise SystemExit(f"unknown type {kind} of {tag!r} at {pos}")
    body = data[start : start + size]
    if len(body) != size:
        raise SystemExit(f"chunk {tag!r} at {pos} runs past the end")
    if kind != LIST:
        return (tag, kind, body), start - pos + size
    children, p = [], 0
    while p < size:
        child, used = read_chunk(body, p)
        children.append(child)
        p += used
    return (tag, kind, children), 9 + size


def fail(text):
    print("FAIL", text)
    sys.exit(1)


def check_record(record, tag, width, height, top_down, model, pixels=None, row_bytes=None):
    rtag, kind, chunks = record
    if rtag != tag or kind != LIST:
        fail(f"record {rtag!r}/{kind}, expected list {tag!r}")
    layout = [(t, k) for t, k, _ in chunks]
    expected = [(b"wdth", UI32), (b"hght", UI32), (b"ornt", UI08), (b"modl", UI32), (b"pmap", BIN)]
    if layout != expected:
        fail(f"record {tag!r} holds {layout}")
    w, h = struct.unpack("<I", chunks[0][2])[0], struct.unpack("<I", chunks[1][2])[0]
    o, m, pmap = chunks[2][2][0], struct.unpack("<I", chunks[3][2])[0], chunks[4][2]
    if (w, h, o, m) != (width, height, top_down, int.from_bytes(model, "big")):
        fail(f"record {tag!r}: {w} x {h}, row order {o}, format {m:08x}")
    if pixels is not None and pmap != pixels:
        fail(f"record {tag!r}: pixel memory differs from the image's")
    if row_bytes is not None and len(pmap) != row_bytes * height:
        fail(f"record {tag!r}: {len(pmap)} pixel bytes, expected {row_bytes * height}")


def main():
    folder, tables, cipher_folder = sys.argv[1], sys.argv[2], sys.argv[3]
    sys.path.insert(0, cipher_folder)
    from check_cipher_dump import Cipher, read_tables

    low, high = open(folder + "/scene_key.txt").read().split()
    stored = open(folder + "/scene_.tmp", "rb").read()
    if len(stored) % 8:
        fail(f"{len(stored)} bytes: not whole cipher blocks")
    data = Cipher(read_tables(tables), int(high, 16) << 32 | int(low, 16)).buffer(stored, True)

    (tag, kind, sections), used = read_chunk(data, 0)
    if (tag, kind) != (b"KVRT", LIST):
        fail(f"root is {tag!r}/{kind}, not the KVRT list")
    if len(data) - used >= 8 or any(data[used:]):
        fail(f"{len(data) - used} bytes after the root that are not the last block's zero fill")
    order = [(t, k) for t, k, _ in sections]
    if order != [(b"imgs", LIST), (b"prms", LIST), (b"meta", LIST), (b"proj", LIST)]:
        fail(f"sections {order}")
    imgs, prms, meta, proj = (children for _, _, children in sections)

    # The edited source of slot 1 goes under tag 2.
    if len(imgs) != 1:
        fail(f"{len(imgs)} source records")
    check_record(imgs[0], b"\0\0\0\x02", 16, 8, 1, b"BGRA", open(folder + "/scene_slot1.bin", "rb").read())

    if prms != [(b"rads", BIN, b"\x04\x03\x02\x01")]:
        fail(f"parameters {prms}")

    if [(t, k) for t, k, _ in meta] != [(b"exif", LIST), (b"invp", BIN)]:
        fail(f"metadata {[(t, k) for t, k, _ in meta]}")
    exif = meta[0][2]
    if exif != [(b"isoa", UI32, struct.pack("<I", 400)), (b"make", STR, b"Maker\0")] or meta[1][2] != b"12345":
        fail(f"metadata values {meta}")

    # Kinds in ascending order: 'cube' (bottom-up 24-bit, rows padded to 96 bytes), then 'vsph'.
    if len(proj) != 2:
        fail(f"{len(proj)} kind records")
    check_record(proj[0], b"cube", 31, 9, 0, b"24BG", row_bytes=96)
    check_record(proj[1], b"vsph", 33, 17, 1, b"BGRA", open(folder + "/scene_vsph.bin", "rb").read())
    print(f"scene file: {len(stored)} bytes, KVRT with imgs, prms, meta, proj; records as written")
    return 0


if __name__ == "__main__":
    sys.exit(main())
