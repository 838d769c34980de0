#!/bin/sh
# Times the JPEG component against djpeg and cjpeg on the same 24-megapixel photograph in the same
# run (best of five each). The goal: within 1.2 times their time.
#   run_bench.sh <source dir> <build dir> <work dir>
set -eu
source=$1
build=$2
work=$3
mkdir -p "$work"
cd "$work"
if [ ! -s photo.ppm ]; then
  # A photograph-like 6000 x 4000 picture: smooth shapes, fine noise and hard edges.
  convert -size 600x400 plasma:fractal -seed 16 -blur 0x1 -resize 6000x4000! -attenuate 0.4 +noise Gaussian \
    -depth 8 photo.ppm
fi
[ -s photo.jpg ] || cjpeg -quality 90 -outfile photo.jpg photo.ppm
best() {  # command...: the best wall time of five runs, in milliseconds
  b=
  for _ in 1 2 3 4 5; do
    s=$(date +%s%N)
    "$@" >/dev/null
    e=$(( ($(date +%s%N) - s) / 1000000 ))
    if [ -z "$b" ] || [ "$e" -lt "$b" ]; then b=$e; fi
  done
  echo "$b"
}
djpeg_ms=$(best djpeg -outfile /dev/null photo.jpg)
# djpeg keeps one row at a time; the component delivers the whole 96 MB picture, whose memory
# alone takes Wine some 30 ms to fault in. Writing the pixels to a file is the nearer comparison.
djpeg_file_ms=$(best djpeg -outfile djpeg.ppm photo.jpg)
cjpeg_ms=$(best cjpeg -quality 90 -outfile cjpeg.jpg photo.ppm)
win=$(printf 'Z:%s' "$work" | tr / '\\')
ours=$("$source/scripts/wine-run.sh" "$build/bench/image_formats_bench.exe" "$win\\photo.jpg" "$win\\photo.ppm" \
  "$win\\ours.jpg" 90 5)
decode_ms=$(echo "$ours" | sed -n 's/^decode .* \([0-9]*\) ms.*/\1/p')
encode_ms=$(echo "$ours" | sed -n 's/^encode .* \([0-9]*\) ms.*/\1/p')
echo "24 Mpixel JPEG (6000 x 4000, quality 90), best of five:"
echo "  decode: component $decode_ms ms, djpeg $djpeg_ms ms (to a file $djpeg_file_ms ms), ratio" \
  "$(echo "scale=2; $decode_ms / $djpeg_ms" | bc) ($(echo "scale=2; $decode_ms / $djpeg_file_ms" | bc))"
echo "  encode: component $encode_ms ms, cjpeg $cjpeg_ms ms, ratio $(echo "scale=2; $encode_ms / $cjpeg_ms" | bc)"
