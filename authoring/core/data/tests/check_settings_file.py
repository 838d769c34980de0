#!/usr/bin/env python3
"""Reads a settings file that the tests wrote, without any code of the suite: deciphers it with
a cipher of its own (written from the cipher's description: the DES tables of FIPS 46-3 with the
suite's bit conventions), parses the TagData tree and checks its sections, their order, the
order of the values in each and the values the test stored.

    check_settings_file.py <settings file> <Settings.h holding the key>
"""
import re
import struct
import sys

IP = [58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
      62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
      57, 49, 41, 33, 25, 17, 9, 1, 59, 51, 43, 35, 27, 19, 11, 3,
      61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7]
FP = [40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
      38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
      36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
      34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9, 49, 17, 57, 25]
E = [32, 1, 2, 3, 4, 5, 4, 5, 6, 7, 8, 9, 8, 9, 10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
     16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1]
P = [16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
     2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25]
PC1 = [57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18,
       10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
       63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22,
       14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4]
PC2 = [14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10, 23, 19, 12, 4, 26, 8,
       16, 7, 27, 20, 13, 2, 41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
       44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32]
SHIFTS = [1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1]
S = [
    [[14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7], [0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8],
     [4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0], [15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13]],
    [[15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10], [3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5],
     [0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15], [13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9]],
    [[10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8], [13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1],
     [13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7], [1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12]],
    [[7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15], [13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9],
     [10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4], [3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14]],
    [[2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9], [14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6],
     [4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14], [11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3]],
    [[12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11], [10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8],
     [9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6], [4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13]],
    [[4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1], [13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6],
     [1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2], [6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12]],
    [[13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7], [1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2],
     [7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8], [2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11]],
]


def standard_des(key, block):
    """Textbook DES (bits counted from the most significant end), only to prove the tables."""
    def perm(x, table, width):
        out = 0
        for e in table:
            out = (out << 1) | ((x >> (width - e)) & 1)
        return out
    cd = perm(key, PC1, 64)
    c, d = cd >> 28, cd & 0xFFFFFFF
    keys = []
    for s in SHIFTS:
        c = ((c << s) | (c >> (28 - s))) & 0xFFFFFFF
        d = ((d << s) | (d >> (28 - s))) & 0xFFFFFFF
        keys.append(perm((c << 28) | d, PC2, 56))
    v = perm(block, IP, 64)
    left, right = v >> 32, v & 0xFFFFFFFF
    for k in keys:
        x = perm(right, E, 32) ^ k
        y = 0
        for b in range(8):
            j = (x >> (42 - 6 * b)) & 63
            y = (y << 4) | S[b][((j >> 4) & 2) | (j & 1)][(j >> 1) & 15]
        left, right = right, left ^ perm(y, P, 32)
    return perm((right << 32) | left, FP, 64)


class SuiteCipher:
    """The suite's cipher: the same tables, bits counted from the least significant end of the
    little-endian block, key halves rotated toward the more significant end, each 6-bit group
    read as a plain number."""

    @staticmethod
    def perm(x, table):
        out = 0
        for i, e in enumerate(table):
            out |= ((x >> (e - 1)) & 1) << i
        return out

    def __init__(self, low, high):
        cd = self.perm(low | (high << 32), PC1)
        c, d = cd & 0xFFFFFFF, cd >> 28
        self.keys = []
        for s in SHIFTS:
            c = ((c << s) | (c >> (28 - s))) & 0xFFFFFFF
            d = ((d << s) | (d >> (28 - s))) & 0xFFFFFFF
            self.keys.append(self.perm(c | (d << 28), PC2))

    def f(self, right, key):
        x = self.perm(right, E) ^ key
        y = 0
        for b in range(8):
            j = (x >> (6 * b)) & 63
            y |= S[b][2 * ((j >> 5) & 1) + (j & 1)][(j >> 1) & 15] << (4 * b)
        return self.perm(y, P)

    def decipher(self, data):
        out = bytearray()
        for i in range(0, len(data), 8):
            v = self.perm(struct.unpack("<Q", data[i:i + 8])[0], IP)
            left, right = v & 0xFFFFFFFF, v >> 32
            for key in reversed(self.keys):
                left, right = right, left ^ self.f(right, key)
            out += struct.pack("<Q", self.perm(right | (left << 32), FP))
        return bytes(out)


FIXED = {1: 1, 2: 1, 3: 2, 4: 2, 5: 4, 6: 4, 7: 8, 8: 8, 9: 4, 10: 8}
NAMES = {1: "si08", 2: "ui08", 5: "si32", 6: "ui32", 13: "str ", 14: "bin ", 255: "list"}


def parse(data, pos):
    """One chunk at pos: (tag, type, value or children, end)."""
    tag = data[pos:pos + 4].decode("latin-1")
    code = data[pos + 4]
    if code in FIXED:
        size, start = FIXED[code], pos + 5
    else:
        size, start = struct.unpack("<I", data[pos + 5:pos + 9])[0], pos + 9
    end = start + size
    if end > len(data):
        raise ValueError("chunk %r runs past the end" % tag)
    body = data[start:end]
    if code == 255:
        children, p = [], start
        while p < end:
            child = parse(data, p)
            children.append(child)
            p = child[3]
        return tag, "list", children, end
    if code == 13:
        return tag, "str ", body[:-1].decode("cp1252"), end
    if code in (2, 6):
        return tag, NAMES[code], int.from_bytes(body, "little"), end
    if code == 5:
        return tag, "si32", int.from_bytes(body, "little", signed=True), end
    return tag, NAMES.get(code, str(code)), bytes(body), end


def main():
    path, header = sys.argv[1], sys.argv[2]
    failures = []

    def expect(what, got, want):
        if got != want:
            failures.append("%s: %r, expected %r" % (what, got, want))

    # The tables are FIPS 46-3's: textbook DES with them gives the textbook result.
    expect("DES check", standard_des(0x133457799BBCDFF1, 0x0123456789ABCDEF), 0x85E813540F0AB405)
    expect("final permutation", [IP.index(i) + 1 for i in range(1, 65)], FP)

    key = re.search(r"kSettingsKey\s*=\s*\{\s*0x([0-9A-Fa-f]+)u?\s*,\s*0x([0-9A-Fa-f]+)u?\s*\}",
                    open(header).read())
    raw = open(path, "rb").read()
    expect("file length mod 8", len(raw) % 8, 0)
    plain = SuiteCipher(int(key.group(1), 16), int(key.group(2), 16)).decipher(raw)
    tag, kind, sections, end = parse(plain, 0)
    expect("root", (tag, kind), ("KVRT", "list"))
    expect("padding", plain[end:], b"\0" * (len(plain) - end))
    expect("padding length below a block", len(plain) - end < 8, True)

    layout = [
        ("mwin", [("rtop", "si32", 22), ("rlft", "si32", 11), ("rbtm", "si32", 722), ("rrit", "si32", 1011),
                  ("lstw", "si32", 321), ("stat", "si32", 3)]),
        ("pant", [("shpt", "ui08", 1), ("shbb", "ui08", 0), ("shcb", "ui08", 1), ("brsp", "si32", 4),
                  ("slbr", "ui32", 1), ("opac", "si32", 55), ("fclr", "ui32", 0x123456),
                  ("bclr", "ui32", 0x654321), ("ptlx", "si32", 10), ("ptly", "si32", 20),
                  ("bblx", "si32", 30), ("bbly", "si32", 40), ("cblx", "si32", 50), ("cbly", "si32", 60),
                  ("brsh", "list", None), ("ptwd", "si32", 2)]),
        ("fopn", [("scat", "ui32", 0x66686D69), ("shpv", "ui08", 0), ("typs", "list", None)]),
        ("fsav", [("xtyp", "si32", 3), ("smru", "si32", 10), ("csfx", "ui32", 1), ("sfxs", "list", None),
                  ("grps", "list", None)]),
        ("srcs", [("titl", "str ", "Pano "), ("tfsi", "ui08", 1)]),
        ("stch", [("asol", "ui08", 0), ("asos", "ui08", 0)]),
        ("imix", [("selm", "si32", 1), ("nmim", "si32", 3)]),
        ("path", [("opdr", "str ", None), ("svdr", "str ", None)]),
        ("asti", [("fhmi", "bin ", bytes(range(16)))]),
        ("msti", []),
        ("lodr", [("jpeg", "bin ", bytes(range(16, 32)))]),
        ("updt", [("ltup", "ui32", 0x02010000)]),
    ]
    expect("sections", [s[0] for s in sections], [s[0] for s in layout])
    by_tag = {s[0]: s for s in sections}
    for name, values in layout:
        if name not in by_tag:
            continue
        children = by_tag[name][2]
        expect(name + " tags", [(c[0], c[1]) for c in children], [(v[0], v[1]) for v in values])
        for child, (vtag, _, want) in zip(children, values):
            if want is not None:
                expect(name + "/" + vtag, child[2], want)
        lists = {c[0]: c[2] for c in children if c[1] == "list"}
        if name == "pant":
            brushes = [[(g[0], g[2]) for g in b[2]] for b in lists["brsh"]]
            expect("brushes", brushes, [[("diam", 9), ("hard", 50)], [("diam", 31), ("hard", 100)]])
        elif name == "fopn":
            expect("typs", [(c[0], c[1], c[2]) for c in lists["typs"]],
                   [("fhmi", "ui32", 0x74696620), ("flat", "ui32", 0x6A706567)])
        elif name == "fsav":
            expect("sfxs", [(c[0], c[2]) for c in lists["sfxs"]], [("sufx", "_a"), ("sufx", "_b")])
            groups = lists["grps"]
            expect("groups", [g[0] for g in groups], ["sgrp"])
            if groups:
                group = groups[0][2]
                expect("group", [(c[0], c[1]) for c in group], [("name", "str "), ("type", "list")])
                expect("group name", group[0][2], "Web")
                fields = group[1][2]
                expect("type", [(c[0], c[1]) for c in fields],
                       [("name", "str "), ("xptr", "str "), ("sufx", "str "), ("prms", "list")])
                expect("type values", [c[2] for c in fields[:3]], ["Small", "JPEG Exporter", "_s"])
                expect("settings", [(c[0], c[1], c[2]) for c in fields[3][2]],
                       [("qual", "bin ", b"\x01\x02\x03"), ("size", "bin ", b"")])
    for f in failures:
        print("FAIL", f)
    print("%s: %d bytes, %d sections, %d failures" % (path, len(raw), len(sections), len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
