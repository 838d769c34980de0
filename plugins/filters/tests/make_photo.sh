#!/bin/sh
# Writes the real photograph of the filter tests: ImageMagick's built-in rose photograph, 128 x 96,
# as a binary PPM. Without ImageMagick it writes nothing and the test that reads it is skipped.
out="$1"
rm -f "$out"
im=$(command -v convert-im6.q16 || command -v magick || command -v convert || true)
[ -n "$im" ] || { echo "no ImageMagick"; exit 0; }
"$im" rose: -resize '128x96!' -depth 8 "ppm:$out"
