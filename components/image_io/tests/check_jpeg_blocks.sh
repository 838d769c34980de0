#!/bin/sh
# Outside check of the image blocks the Windows test program wrote: every JPEG block (deciphered
# when its kind is keyed) must decode with djpeg, using the same inverse DCT and upsampling as our
# decoder, to exactly the pixels our decoder gave; every plain DIB block must open in ImageMagick
# with the pixels our decoder gave.
set -eu
dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
count=0
for jpg in "$dir"/*.jpg; do
  [ -e "$jpg" ] || { echo "no JPEG blocks in $dir"; exit 1; }
  ours=${jpg%.jpg}.ppm
  djpeg -dct fast -nosmooth -ppm -outfile "$tmp/djpeg.ppm" "$jpg"
  if ! cmp -s "$tmp/djpeg.ppm" "$ours"; then
    echo "FAIL: djpeg decodes $(basename "$jpg") to other pixels than ours"
    exit 1
  fi
  count=$((count + 1))
done
for bmp in "$dir"/*.bmp; do
  [ -e "$bmp" ] || continue
  ours=${bmp%.bmp}.ppm
  diff=$(compare -metric AE "$bmp" "$ours" null: 2>&1 || true)
  if [ "$diff" != "0" ]; then
    echo "FAIL: ImageMagick reads $(basename "$bmp") with $diff differing pixels"
    exit 1
  fi
  count=$((count + 1))
done
echo "$count blocks agree with the outside readers"
