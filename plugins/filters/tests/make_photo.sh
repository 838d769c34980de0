#!/bin/sh
# Writes the real photograph of the filter tests: ImageMagick's built-in rose photograph, 128 x 96,
# as a binary PPM. Set-up installs ImageMagick; without it this fails, and so do the tests that
# read the photograph.
out="$1"
rm -f "$out"
im=$(command -v convert-im6.q16 || command -v magick || command -v convert || true)
[ -n "$im" ] || { echo "no ImageMagick: scripts/setup.sh installs it" >&2; exit 1; }
"$im" rose: -resize '128x96!' -depth 8 "ppm:$out"
