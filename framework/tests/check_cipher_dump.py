#!/usr/bin/env python3
"""Checks the bytes that CipherTest.DumpForTheOutsideCheck wrote with a cipher written here on
its own, bit by bit from the system's conventions: the tables of DES (FIPS 46-3), bits numbered
from 1 at the least significant end of the little-endian 64-bit block, the key halves turned
toward the more significant end, each 6-bit group read as a plain number (row from its top and
bottom bit, column from the four between), the box's value placed from its least significant
bit. Blocks are independent; a stream's last block is filled with zero bytes.

    check_cipher_dump.py <folder holding cases.txt> <DesTables.h>
"""
import re
import sys


def read_tables(path):
    text = open(path).read()

    def table(name):
        body = text[text.index(name) :]
        body = body[body.index("=") + 1 : body.index(";")]
        return [int(n) for n in re.findall(r"\d+", body)]

    boxes = table("kSBoxes")
    return {
        "ip": table("kInitialPermutation"),
        "fp": table("kFinalPermutation"),
        "e": table("kExpansion"),
        "p": table("kPermutation["),
        "pc1": table("kPermutedChoice1"),
        "pc2": table("kPermutedChoice2"),
        "shifts": table("kShifts"),
        "boxes": [[boxes[b * 64 + r * 16 : b * 64 + r * 16 + 16] for r in range(4)] for b in range(8)],
    }


def bits(value, count):
    return [(value >> i) & 1 for i in range(count)]


def number(bit_list):
    return sum(b << i for i, b in enumerate(bit_list))


def permute(bit_list, table):
    return [bit_list[n - 1] for n in table]


class Cipher:
    def __init__(self, t, key):
        self.t = t
        cd = permute(bits(key, 64), t["pc1"])
        c, d = cd[:28], cd[28:]
        self.subkeys = []
        for shift in t["shifts"]:
            for _ in range(shift):
                # toward the more significant end: bit i goes to bit i + 1, the top one to bit 0
                c = [c[-1]] + c[:-1]
                d = [d[-1]] + d[:-1]
            self.subkeys.append(permute(c + d, t["pc2"]))

    def feistel(self, r, subkey):
        x = [a ^ b for a, b in zip(permute(r, self.t["e"]), subkey)]
        y = []
        for b in range(8):
            j = number(x[6 * b : 6 * b + 6])
            row = 2 * ((j >> 5) & 1) + (j & 1)
            column = (j >> 1) & 15
            y += bits(self.t["boxes"][b][row][column], 4)
        return permute(y, self.t["p"])

    def block(self, data, decipher):
        v = permute(bits(int.from_bytes(data, "little"), 64), self.t["ip"])
        left, right = v[:32], v[32:]
        keys = self.subkeys[::-1] if decipher else self.subkeys
        for k in keys:
            left, right = right, [a ^ b for a, b in zip(left, self.feistel(right, k))]
        out = permute(right + left, self.t["fp"])
        return number(out).to_bytes(8, "little")

    def buffer(self, data, decipher):
        whole = len(data) // 8 * 8
        out = b"".join(self.block(data[i : i + 8], decipher) for i in range(0, whole, 8))
        return out + data[whole:]


def main():
    folder, tables_path = sys.argv[1], sys.argv[2]
    t = read_tables(tables_path)
    failed = 0
    cases = 0
    with open(folder + "/cases.txt") as f:
        for line in f:
            low, high, way, given, made = line.split()
            key = int(high, 16) << 32 | int(low, 16)
            given, made = bytes.fromhex(given), bytes.fromhex(made)
            cipher = Cipher(t, key)
            if way == "buffer-encipher":
                expected = cipher.buffer(given, False)
            elif way == "buffer-decipher":
                expected = cipher.buffer(given, True)
            elif way == "stream-encipher":
                padded = given + bytes(-len(given) % 8)
                expected = cipher.buffer(padded, False)
            else:
                print(f"FAIL unknown case {way}")
                failed += 1
                continue
            cases += 1
            if expected != made:
                at = next((i for i in range(min(len(expected), len(made))) if expected[i] != made[i]), None)
                print(f"FAIL {low}{high} {way}: {len(made)} bytes, expected {len(expected)}; first difference at {at}")
                failed += 1
            else:
                print(f"ok   {low}{high} {way} ({len(made)} bytes)")
    if cases == 0:
        print("no cases")
        return 1
    print(f"{cases} cases, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
