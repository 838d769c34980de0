#!/usr/bin/env bash
# The whole save through the dialogs, its files checked from outside the suite: the test program
# saves a stitched scene of the road's sample shots through the native exporter and a group of an
# equirectangular JPEG at 50 % and a thumbnail into the work folder; a reader of its own reads the
# native file (read_native.py), djpeg decodes both JPEGs and ImageMagick measures them against
# the sizes the exporters promise: the equirectangular image of a W x 2W sphere is 2W x W, so half
# of it W x W/2, and a thumbnail 128 x 128.
#   check_save_road.sh <build tree> <work folder>
set -euo pipefail
build=$(readlink -f "$1") work=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
export KUVO_BUILD_DIR=$build
rm -rf "$work"
mkdir -p "$work"
fail() { echo "check_save_road: $*" >&2; exit 1; }

KUVO_SAVE_ROAD_OUT="Z:$(readlink -f "$work" | tr / '\\')" \
  "$root/scripts/wine-run.sh" "$build/stage/Scenewright/save_road_tests.exe" \
  --gtest_filter=SaveRoad.AStitchedSceneIsSavedThroughTheDialogs | tr -d '\r' > "$work/run.txt" ||
  { cat "$work/run.txt"; fail "the save did not pass"; }

native=$work/Grossmugl.kvo
python3 "$root/tools/kvo_road/tests/read_native.py" "$native" > "$work/native.txt" || fail "native file"
read -r W H < <(sed -n 's/^image: \([0-9]*\) x \([0-9]*\),.*/\1 \2/p' "$work/native.txt")
[ -n "${W:-}" ] && [ "$H" -eq $((2 * W)) ] || fail "native image is ${W:-?} x ${H:-?}, not a W x 2W sphere"

check_jpeg() {
  local file=$1 want_w=$2 want_h=$3
  djpeg -pnm "$file" > "$work/decoded.ppm" || fail "djpeg refuses $file"
  local size
  size=$(identify -format '%w %h' "$file")
  [ "$size" = "$want_w $want_h" ] || fail "$(basename "$file") is $size, expected $want_w $want_h"
  [ "$(head -c 2 "$work/decoded.ppm")" = P6 ] || fail "$(basename "$file") does not decode to colour"
}
check_jpeg "$work/Grossmugl_half.jpg" "$W" $(((W + 1) / 2))
check_jpeg "$work/Grossmugl_thumb.jpg" 128 128
ls "$work"/*.part >/dev/null 2>&1 && fail "a temporary file stayed"
echo "check_save_road: native $W x $H, half $W x $(((W + 1) / 2)), thumbnail 128 x 128"
