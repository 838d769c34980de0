#!/usr/bin/env python3
"""What ALSA's file device received from the last play of the decompressor's test: the test's own
square wave (8-bit samples 88 and 168), some of it, and nothing else but the
silence (128) the device plays while it waits for the next part."""
import sys

data = open(sys.argv[1], "rb").read()
ours = sum(1 for b in data if b in (88, 168))
if ours < 100:
    sys.exit(f"only {ours} samples of the play reached the device")
others = set(data) - {88, 168, 128}
if others:
    sys.exit(f"samples the file does not hold: {sorted(others)[:8]}")
print(f"{ours} samples as written")
