#!/usr/bin/env python3
"""ordinal_def.py <engine .def> <out .def> [nm object...]: the engine's export table with every
entry imported by its ordinal alone (NONAME), so that a host binds the functions by number. With
nm and the engine's objects (the 32-bit build), each name gets the argument size its stdcall
symbol carries (kvoLoad@12), which the table itself does not say."""
import re
import subprocess
import sys

sized = {}
if len(sys.argv) > 3:
    for obj in (o for o in sys.argv[4:] if o.endswith(".obj")):
        out = subprocess.run([sys.argv[3], obj], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            m = re.match(r"[0-9a-fA-F]+ T _(\w+)(@\d+)$", line.strip())
            if m:
                sized[m.group(1)] = m.group(1) + m.group(2)
lines = []
for line in open(sys.argv[1]):
    m = re.match(r"\s*(\w+)\s+@(\d+)", line)
    if m:
        lines.append("    %s @%s NONAME" % (sized.get(m.group(1), m.group(1)), m.group(2)))
with open(sys.argv[2], "w") as f:
    f.write("LIBRARY kvoview32.dll\nEXPORTS\n" + "\n".join(lines) + "\n")
