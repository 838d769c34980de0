#!/bin/sh
# Makes the real-photograph panorama of the stitcher tests: the Grossmugl field panorama of the
# planetarium program's data package (a photographic equirectangular image of the ground up to
# 11.25 degrees above the horizon, 2048 x 512), put below a plain sky gradient that completes the
# sphere, as a 1024 x 512 binary PPM. Without the package (or ImageMagick) it writes nothing and
# the test that reads it is skipped.
out="$1"
png=/usr/share/stellarium/landscapes/grossmugl/grossmugl_leeberg_crop11.25_2048.png
rm -f "$out"
[ -f "$png" ] || { echo "no $png: stellarium-data is not installed"; exit 0; }
im=$(command -v convert-im6.q16 || command -v magick || true)
[ -n "$im" ] || { echo "no ImageMagick"; exit 0; }
# 101.25 of 180 degrees photographed: 576 of 1024 rows at full size, the sky the other 448.
"$im" \( -size 2048x448 gradient:'#4a78b8-#dce8f4' \) \
      \( "$png" -background '#dce8f4' -alpha remove -alpha off -resize '2048x576!' \) \
      -append -resize '1024x512!' -depth 8 "ppm:$out"
