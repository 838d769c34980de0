#!/usr/bin/env bash
# The sample fisheye shots of the main command: the Grossmugl field panorama of the planetarium
# program's data package (stellarium-data, a photographic equirectangular image of the ground up
# to 11.25 degrees above the horizon), put below a plain sky gradient that completes the sphere,
# photographed back to back with the stitcher's lens by kvo_road, and compressed as JPEG.
#   make_sample_shots.sh <build tree> <folder> [size]
# Writes <folder>/front.jpg and <folder>/back.jpg once; a second run keeps them.
set -euo pipefail
trap 'echo "make_sample_shots: failed at line $LINENO (exit $?)" >&2' ERR
build=$1 folder=$2 size=${3:-2048}
png=/usr/share/stellarium/landscapes/grossmugl/grossmugl_leeberg_crop11.25_2048.png
[ -f "$folder/front.jpg" ] && [ -f "$folder/back.jpg" ] && exit 0
[ -f "$png" ] || { echo "no $png: install stellarium-data (scripts/setup.sh does)" >&2; exit 1; }
im=$(command -v convert-im6.q16 || command -v magick || command -v convert)
mkdir -p "$folder"
"$im" \( -size 2048x896 gradient:'#4a78b8-#dce8f4' \) \
      \( "$png" -background '#dce8f4' -alpha remove -alpha off -resize '2048x1152!' \) \
      -append -depth 8 "ppm:$folder/panorama.ppm"
win() { echo "Z:$(readlink -f "$1" | tr / '\\')"; }
root=$(cd "$(dirname "$0")/../.." && pwd)
# The shot maker's own words are kept for a failure, which says why.
log=$folder/make-shots.txt
"$root/scripts/wine-run.sh" "$build/stage/Scenewright/kvo_road.exe" --make-shots "$(win "$folder/panorama.ppm")" \
    "$(win "$folder")" "$size" >"$log" 2>&1 ||
  { code=$?; tr -d '\r' <"$log" >&2; echo "make_sample_shots: the shot maker failed (exit $code)" >&2; exit 1; }
rm -f "$log"
for shot in front back; do
  cjpeg -quality 92 "$folder/$shot.bmp" > "$folder/$shot.jpg"
  rm -f "$folder/$shot.bmp"
done
rm -f "$folder/panorama.ppm"
