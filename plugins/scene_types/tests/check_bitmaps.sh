#!/bin/sh
# Reads every bitmap drawn for the scene-type libraries with ImageMagick (a reader that is not
# ours) and checks its size and its colour table: the type icon 16 x 16 (16 colours in
# kvo_source, else 256), the slot pictures 73 x 75 (73 x 74 in kvo_source), the about picture
# 420 x 247, all with 256 colours.
build=$1 identify=$2 status=0
for library in kvo_source flat_source qtcubic_source bubble_source cube_strip_source equirect_source \
               cube_faces_source hemi1_source hemi2_source hemi3_source; do
  for bmp in "$build/$library/bitmaps/${library}"_*.bmp; do
    number=${bmp##*_}; number=${number%.bmp}
    case "$library:$number" in
      kvo_source:101) want="16 16 16" ;;
      *:101) want="16 16 256" ;;
      *:103) want="420 247 256" ;;
      kvo_source:*) want="73 74 256" ;;
      *) want="73 75 256" ;;
    esac
    got=$("$identify" -verbose "$bmp" | awk '/^  Geometry:/ {split($2, g, /[x+]/)} /Colormap entries:/ {c=$3}
                                         END {print g[1], g[2], c}')
    if [ "$got" != "$want" ]; then echo "$bmp: $got, expected $want"; status=1; fi
  done
done
[ $status = 0 ] && echo "all scene-type bitmaps read as expected"
exit $status
