#!/usr/bin/env python3
"""What ALSA's file device received from the sound test: its WAVE square wave (8-bit samples 72
and 184) through MCI, some of it, and nothing else but the speech test's square wave (88 and 168,
whose samples toolvox_samples_check counts in a program of its own) and the silence (128) the
device plays while it waits."""
import sys

data = open(sys.argv[1], "rb").read()
wave = sum(1 for b in data if b in (72, 184))
if wave < 1000:
    sys.exit(f"only {wave} samples of the WAVE file reached the device")
others = set(data) - {72, 184, 88, 168, 128}
if others:
    sys.exit(f"samples no file holds: {sorted(others)[:8]}")
print(f"{wave} WAVE samples as written")
