#!/usr/bin/env python3
"""Reads the profile files the viewer's tests left (the window's rectangle in "Config" and the
navigation speed's own file) with Python's configparser, as any outside reader would.

    read_profiles.py <folder>"""
import configparser
import os
import sys


def read(path):
    parser = configparser.ConfigParser()
    # The system writes the files in the ANSI code page, keys as given.
    parser.optionxform = str
    with open(path, encoding="latin-1") as f:
        parser.read_file(f)
    return parser


def main():
    folder = sys.argv[1]
    window = read(os.path.join(folder, "window.ini"))
    config = window["Config"]
    got = {k: int(config[k]) for k in ("Width", "Height", "Left", "Top")}
    want = {"Width": 400, "Height": 300, "Left": 100, "Top": 60}
    if got != want:
        sys.exit("window.ini: %s, expected %s" % (got, want))
    speed = read(os.path.join(folder, "speed.ini"))
    value = int(speed["KUVO Standalone Viewer"]["Navigation Speed"])
    if value != 70:
        sys.exit("speed.ini: Navigation Speed %d, expected 70" % value)
    print("profiles read back:", got, "speed", value)


if __name__ == "__main__":
    main()
