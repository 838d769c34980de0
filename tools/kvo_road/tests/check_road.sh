#!/usr/bin/env bash
# The authoring road end to end on small shots, checked from outside the suite: a synthetic
# panorama (made by make_shots.sh, nothing committed) photographed into two 256 x 256 fisheye
# shots by kvo_road, the road run on them, the native file read by a reader of its own
# (read_native.py) and the equirectangular JPEG by djpeg and ImageMagick.
#   check_road.sh <build tree> <work folder>
set -euo pipefail
build=$(readlink -f "$1") work=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
export KUVO_BUILD_DIR=$build
rm -rf "$work"
mkdir -p "$work/out"
win() { echo "Z:$(readlink -f "$1" | tr / '\\')"; }
run() { "$root/scripts/wine-run.sh" "$build/stage/Scenewright/kvo_road.exe" "$@"; }

bash "$here/make_shots.sh" "$build" "$work"
log=$work/road.txt
run "$(win "$work/front.bmp")" "$(win "$work/back.bmp")" "$(win "$work/out")" | tr -d '\r' | tee "$log"

fail() { echo "check_road: $*" >&2; exit 1; }

# A shot that is not there, one that is no picture, and one of a kind no loader opens: the road
# says what failed, ends with a non-zero status and still shuts its workspace down (its last
# line), without hanging.
printf 'BM this is no picture' > "$work/damaged.bmp"
printf 'no loader reads this' > "$work/unknown.xyz"
for shot in missing.bmp damaged.bmp unknown.xyz; do
  set +e
  timeout 100 "$root/scripts/wine-run.sh" "$build/stage/Scenewright/kvo_road.exe" "$(win "$work/$shot")" \
    "$(win "$work/back.bmp")" "$(win "$work/out_$shot")" > "$work/$shot.txt" 2>&1
  code=$?
  set -e
  tr -d '\r' < "$work/$shot.txt" > "$work/$shot.log"
  [ "$code" -ne 124 ] || fail "$shot shot: the road hangs"
  [ "$code" -ne 0 ] || fail "$shot shot: exit status 0"
  grep -q '^kvo_road: .* failed (0x[0-9A-F]\{8\})' "$work/$shot.log" || fail "$shot shot: no message"
  grep -q '^road: [0-9.]* s, peak memory' "$work/$shot.log" || fail "$shot shot: the road did not shut down"
  echo "check_road: $shot shot: $(grep -m1 '^kvo_road: ' "$work/$shot.log"), exit $code"
done
grep -q '^stitched: sphere image [1-9][0-9]* x [1-9][0-9]* (undo "Stitch")$' "$log" || fail "no stitch"
grep -q '^read back: .bnam. "Grossmugl field", .phot. "Kuvo road", .kywd. "field' "$log" || fail "texts not read back"
grep -q '^stages: start [0-9.]* s, open [0-9.]* s, stitch [0-9.]* s, metadata [0-9.]* s, export native [0-9.]* s, export equirect [0-9.]* s, read back [0-9.]* s, shut down [0-9.]* s$' "$log" ||
  fail "no stage times"
grep -q '^modified flag: \([01]\) before the export, \1 after$' "$log" || fail "modified flag changed"

# The native file through the outside reader: texts, the initial view (45 degrees pan, tilt 0.1
# radians), and the header's parts adding up to the file.
python3 "$here/read_native.py" "$work/out/Grossmugl.kvo" --expect 'name=Grossmugl field' \
  --expect 'photographer=Kuvo road' --expect 'keywords=field\r\nlandscape' \
  --expect 'startView=45,5.729578,0,0.75' || fail "native file"

# The JPEG: decodes, twice as wide as high.
jpeg=$work/out/Grossmugl_equirect.jpg
djpeg -pnm "$jpeg" > "$work/equirect.ppm" || fail "djpeg refuses the JPEG"
size=$(identify -format '%w %h' "$jpeg")
read -r w h <<<"$size"
[ "$w" -gt 0 ] && [ "$w" -eq $((2 * h)) ] || fail "JPEG is $size, not 2:1"
echo "check_road: native file and JPEG ($size) checked"
