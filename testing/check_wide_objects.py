#!/usr/bin/env python3
"""Objects built for a wider instruction set (their file name says which: ...Avx2.cpp, ...Avx512.cpp)
run only where the processor has it. An inline function or template they instantiate becomes a
COMDAT copy that the linker may pick for every caller in the module, on any processor: so a wide
object may hold such a copy only of a function that no other object has.
    check_wide_objects.py <objdump> <build tree>"""
import os
import re
import subprocess
import sys

objdump, build = sys.argv[1], sys.argv[2]
wide_name = re.compile(r"(Avx2|Avx512)\w*\.(c|cpp)\.obj$")
wide, plain = [], []
for root, dirs, files in os.walk(build):
    dirs[:] = [d for d in dirs if d not in ("_deps", "_gtest", "Testing")]
    for f in files:
        if f.endswith(".obj"):
            (wide if wide_name.search(f) else plain).append(os.path.join(root, f))
if not wide:
    print("no wide objects")
    sys.exit(0)


def comdats(path):
    out = subprocess.run([objdump, "-h", path], capture_output=True, text=True, check=True).stdout
    return {m.group(1) for m in re.finditer(r"^\s*\d+\s+\.text\$(\S+)", out, re.M)}


shared = {}
for w in wide:
    for sym in comdats(w):
        shared.setdefault(sym, []).append(w)
# Each other object read once, for every copy at a time.
found = {}
for p in plain:
    with open(p, "rb") as f:
        data = f.read()
    for sym in shared:
        if sym not in found and (".text$" + sym).encode() in data:
            found[sym] = p
for sym, p in sorted(found.items()):
    print(f"{sym}: in wide {shared[sym][0]} and in {p}")
bad = len(found)
print(f"{len(wide)} wide objects, {len(shared)} copies of their own, {bad} shared with other objects")
sys.exit(1 if bad else 0)
