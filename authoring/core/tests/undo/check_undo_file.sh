#!/bin/sh
# ImageMagick reads the undo file as raw BGRA pixels after its 12-byte header, at the size the
# test wrote, and must give the same bytes as the region the test cut from the image.
convert="$1"; dir="$2"
size=$(cat "$dir/size.txt") || exit 1
"$convert" -size "$size+12" -depth 8 "bgra:$dir/undo.tmp" "bgra:$dir/magick.bgra" || exit 1
cmp "$dir/magick.bgra" "$dir/region.bgra"
