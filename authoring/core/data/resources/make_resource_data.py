#!/usr/bin/env python3
"""Packs the program's resource data file: a plain TagData document with root KVRT holding one
list per section ('strs' texts, 'imgs' bitmap files, 'icns' icon files), filled from a list of
entries.

    make_resource_data.py <entry list> <folder of the listed files> <output file>

Each line of the entry list is "<section> <entry> text <the text>" or
"<section> <entry> file <file name>"; blank lines and lines starting with "#" are skipped.
Sections and entries are written in the order they first appear.
"""
import os
import struct
import sys

CODE_STRING, CODE_BINARY, CODE_LIST = 13, 14, 255


def tag(text):
    raw = text.encode("latin-1")
    if not 1 <= len(raw) <= 4:
        raise SystemExit("not a four-character tag: %r" % text)
    return raw.ljust(4, b" ")


def chunk(tag_bytes, code, data):
    return tag_bytes + bytes((code,)) + struct.pack("<I", len(data)) + data


def main():
    listing, folder, output = sys.argv[1:4]
    sections = {}
    with open(listing, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            parts = line.split(None, 3)
            if len(parts) != 4 or parts[2] not in ("text", "file"):
                raise SystemExit("%s:%d: expected '<section> <entry> text|file <value>'" % (listing, number))
            section, entry, kind, value = parts
            if kind == "text":
                data = chunk(tag(entry), CODE_STRING, value.encode("cp1252") + b"\0")
            else:
                with open(os.path.join(folder, value), "rb") as g:
                    data = chunk(tag(entry), CODE_BINARY, g.read())
            sections.setdefault(section, []).append(data)
    body = b"".join(chunk(tag(s), CODE_LIST, b"".join(entries)) for s, entries in sections.items())
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    temp = output + ".part"
    with open(temp, "wb") as f:
        f.write(chunk(b"KVRT", CODE_LIST, body))
    os.replace(temp, output)


if __name__ == "__main__":
    main()
