#!/usr/bin/env python3
"""Reads a plug-in defaults file written by the plug-in base tests with a reader of its own of the
TagData layout (four tag bytes, one type byte, a 32-bit little-endian size for texts, binary data
and lists, then the data) and checks the settings the test stored, in their order."""
import struct
import sys

TYPE_BINARY, TYPE_LIST = 14, 255


def read_chunk(data, pos):
    tag = data[pos:pos + 4].decode("latin-1")
    kind = data[pos + 4]
    if kind in (13, TYPE_BINARY, TYPE_LIST):
        (size,) = struct.unpack_from("<I", data, pos + 5)
        start = pos + 9
    else:
        raise SystemExit(f"unexpected type {kind} at {pos}")
    body = data[start:start + size]
    if len(body) != size:
        raise SystemExit(f"chunk {tag} at {pos} runs past the end")
    if kind == TYPE_LIST:
        children, p = [], 0
        while p < size:
            child, used = read_chunk(body, p)
            children.append(child)
            p += used
        if p != size:
            raise SystemExit(f"children of {tag} overrun their list")
        return (tag, kind, children), 9 + size
    return (tag, kind, body), 9 + size


data = open(sys.argv[1], "rb").read()
root, used = read_chunk(data, 0)
if used != len(data):
    raise SystemExit(f"{len(data) - used} bytes after the root chunk")
tag, kind, children = root
if (tag, kind) != ("KVRT", TYPE_LIST):
    raise SystemExit(f"root is {tag}/{kind}, not the KVRT list")
expected = [("abcd", bytes(range(1, 8))), ("wxyz", b"\x05\x04\x03\x02\x01"), ("empt", b"")]
found = [(t, body) for t, k, body in children if k == TYPE_BINARY]
if len(found) != len(children) or found != expected:
    raise SystemExit(f"settings are {children}, expected {expected}")
print("defaults file: KVRT list with", ", ".join(t for t, _ in found))
