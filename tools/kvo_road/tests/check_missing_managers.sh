#!/usr/bin/env bash
# The road on an installation whose common-files folder lacks what the stitch needs, as a new Wine
# prefix or a copied program folder has it: with no managers at all, and with the managers but
# without the stitch transform. The road (a copy of the program folder, with a "kuvo.log" for the
# plug-ins' log lines) must fail, name what is missing in words, log it, and shut down.
#   check_missing_managers.sh <build tree> <work folder>
# The work folder holds a Wine prefix of its own (kept between runs: it takes a while to make),
# whose "Common Files\Kuvo" this script fills itself.
set -euo pipefail
build=$(readlink -f "$1") work=$(mkdir -p "$2" && readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
# The runner keys the prefix and the display on this "build tree", which has no staged kits: it
# leaves the prefix's common-files folder alone.
export KUVO_BUILD_DIR=$work
trap 'bash "$root/scripts/wine-run.sh" --stop "$work"' EXIT
win() { echo "Z:$(readlink -f "$1" | tr / '\\')"; }
fail() { echo "check_missing_managers: $*" >&2; exit 1; }

# Two small shots (the first run of the prefix makes it).
shots=$work/shots
mkdir -p "$shots"
python3 - "$shots/panorama.ppm" <<'PY'
import sys
w, h = 128, 64
rows = bytearray()
for y in range(h):
    for x in range(w):
        rows += bytes((90, 140, 220) if y < h // 2 else ((x * 7) % 256, 120, 60))
open(sys.argv[1], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + bytes(rows))
PY
"$root/scripts/wine-run.sh" "$build/stage/Scenewright/kvo_road.exe" --make-shots "$(win "$shots/panorama.ppm")" \
  "$(win "$shots")" 128 >/dev/null
# The program folder copied: the road and its plug-ins, without debug files and test programs.
program=$work/program
rm -rf "$program"
mkdir -p "$program"
cp "$build/stage/Scenewright/kvo_road.exe" "$program/"
(cd "$build/stage/Scenewright" && find Plugins -type f ! -name '*.debug' ! -name '*.cfg' -exec cp --parents {} "$program/" \;)
kuvo="$work/wineprefix/drive_c/Program Files/Common Files/Kuvo"
[ -d "$work/wineprefix/drive_c" ] || fail "no Wine prefix was made in $work"

road() {  # <case> <expected text> <expected log text>
  : > "$program/kuvo.log"
  set +e
  timeout 100 "$root/scripts/wine-run.sh" "$program/kvo_road.exe" "$(win "$shots/front.bmp")" \
    "$(win "$shots/back.bmp")" "$(win "$work/out_$1")" > "$work/$1.txt" 2>&1
  local code=$?
  set -e
  tr -d '\r' < "$work/$1.txt" > "$work/$1.log"
  [ "$code" -ne 124 ] || fail "$1: the road hangs"
  [ "$code" -ne 0 ] || fail "$1: exit status 0"
  grep -q '^kvo_road: stitching failed (0x[0-9A-F]\{8\})' "$work/$1.log" || fail "$1: the stitch did not fail: $(cat "$work/$1.log")"
  grep -qF "$2" "$work/$1.log" || fail "$1: no \"$2\" in: $(cat "$work/$1.log")"
  grep -q '^road: [0-9.]* s, peak memory' "$work/$1.log" || fail "$1: the road did not shut down"
  grep -qF "$3" "$program/kuvo.log" || fail "$1: no \"$3\" in the log: $(cat "$program/kuvo.log")"
  echo "check_missing_managers: $1: $(grep -m1 -F "$2" "$work/$1.log")"
  echo "check_missing_managers: $1: log: $(grep -m1 -F "$3" "$program/kuvo.log" | tr -d '\r')"
}

# No managers: the common Kuvo folder is empty.
rm -rf "$kuvo"
mkdir -p "$kuvo"
road no_managers "kvo_road: the build manager kvo_build_manager.dll is not installed: it is neither below the program folder nor in C:\\Program Files\\Common Files\\Kuvo" \
  "The build manager kvo_build_manager.dll is not installed (not below the plug-in's or the program's folder, nor in the common Kuvo folder)"

# The managers and their kits, but no stitch transform in the XformKit.
staged=$build/stage/CommonFiles/Kuvo
mkdir -p "$kuvo/XformKit"
ln -s "$staged"/kvo_build_manager.dll "$staged"/kvo_file_manager.dll "$kuvo/"
ln -s "$staged/FileKit" "$kuvo/FileKit"
for dll in "$staged"/XformKit/*.dll; do
  [ "$(basename "$dll")" = kvo_stitch_xform.dll ] || ln -s "$dll" "$kuvo/XformKit/"
done
road no_stitch "has no stitch transform 'stch' (kvo_stitch_xform.dll in its XformKit folder)" \
  "The build manager has no stitch transform 'stch' (kvo_stitch_xform.dll in its XformKit)"
rm -rf "$kuvo"
mkdir -p "$kuvo"
