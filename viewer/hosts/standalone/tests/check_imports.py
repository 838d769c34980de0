#!/usr/bin/env python3
"""Checks that kvoviewer.exe binds kvoview32.dll by ordinal: its import table for that library
names no function, only ordinals, each one of the engine's 78.

    check_imports.py <objdump> <kvoviewer.exe>"""
import re
import subprocess
import sys


def main():
    objdump, program = sys.argv[1:3]
    text = subprocess.run([objdump, "-p", program], capture_output=True, text=True, check=True).stdout
    blocks = re.split(r"\n\s*DLL Name: ", text)
    engine = [b for b in blocks if b.lower().startswith("kvoview32.dll")]
    if len(engine) != 1:
        sys.exit("no import block for kvoview32.dll")
    lines = [l.strip() for l in engine[0].splitlines()[1:] if l.strip()]
    entries = []
    for line in lines:
        if line.startswith("DLL Name") or line.startswith("The Import") or line.startswith("vma:"):
            continue
        if re.match(r"^[0-9a-f]+\s+[0-9a-f]+\s+<none>$", line):
            entries.append(int(line.split()[1], 16))
        elif re.match(r"^[0-9a-f]+\s+\d+\s+\S+$", line):
            sys.exit("imported by name: " + line)
        else:
            break
    if not entries:
        sys.exit("no ordinal imports from kvoview32.dll")
    bad = [o for o in entries if not 1 <= o <= 78]
    if bad:
        sys.exit("ordinals outside the engine's table: %s" % bad)
    print("kvoview32.dll: %d functions by ordinal" % len(entries))


if __name__ == "__main__":
    main()
