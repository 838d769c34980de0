#!/usr/bin/env python3
"""ordinal_def.py <engine .def> <out .def>: the engine's table with every entry imported by its
ordinal alone (NONAME), so that a host binds the functions by number."""
import re
import sys

lines = []
for line in open(sys.argv[1]):
    m = re.match(r"\s*(\w+)\s+@(\d+)", line)
    if m:
        lines.append("    %s @%s NONAME" % (m.group(1), m.group(2)))
    elif line.strip().upper().startswith("EXPORTS"):
        lines.append("EXPORTS")
with open(sys.argv[2], "w") as f:
    f.write("LIBRARY kvoview32.dll\n" + "\n".join(lines) + "\n")
