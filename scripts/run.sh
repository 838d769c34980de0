#!/usr/bin/env bash
# The main command of the suite: builds everything for the 64-bit target and starts Scenewright
# with the two sample fisheye shots (made once from a real photographic panorama) opened into a
# two-shot fisheye scene and stitched. With a display the program stays open for the user;
# without one it runs on a display of its own (Xvfb), saves a PNG screenshot of its main window
# once the stitched scene shows, prints the screenshot's path and closes.
#   scripts/run.sh                     the program, as above
#   scripts/run.sh --headless [folder] the authoring road without a window: the shots opened,
#                                      stitched, given views and copyright texts, and exported as a
#                                      native panorama and an equirectangular JPEG (default
#                                      folder build/x86_64/road/out)
#   scripts/run.sh --list              also lists every installed component library
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
KUVO_I686=0 bash scripts/setup.sh
cmake --preset x86_64 >/dev/null
cmake --build build/x86_64 -j "${KUVO_JOBS:-$(nproc)}"
export KUVO_BUILD_DIR=$root/build/x86_64
trap 'bash scripts/wine-run.sh --stop "$KUVO_BUILD_DIR"' EXIT
road=build/x86_64/stage/Scenewright/kvo_road.exe
program=build/x86_64/stage/Scenewright/Scenewright.exe
out=build/x86_64/road/out
headless=0
for arg in "$@"; do
  case $arg in
    --list) scripts/wine-run.sh "$road" --list ;;
    --headless) headless=1 ;;
    *) out=$arg ;;
  esac
done
shots=build/x86_64/road
bash tools/kvo_road/make_sample_shots.sh build/x86_64 "$shots"
win() { echo "Z:$(readlink -f "$1" | tr / '\\')"; }
if [ "$headless" = 1 ]; then
  mkdir -p "$out"
  echo "The road: $shots/front.jpg + $shots/back.jpg -> $(readlink -f "$out")"
  scripts/wine-run.sh "$road" "$(win "$shots/front.jpg")" "$(win "$shots/back.jpg")" "$(win "$out")"
  exit 0
fi
open="/shots=2hmi,$(win "$shots/front.jpg"),$(win "$shots/back.jpg")"
echo "Scenewright: $shots/front.jpg + $shots/back.jpg as a 2-Shot Fisheye scene"
if [ -n "${DISPLAY:-}" ]; then
  scripts/wine-run.sh "$program" "$open"
  exit 0
fi
# No display: wine-run.sh gives the program one; the picture is taken once the scene shows.
mkdir -p "$out"
bmp=$out/scenewright.bmp png=$out/scenewright.png
rm -f "$bmp" "$png"
timeout 600 scripts/wine-run.sh "$program" "$open" "/screenshot=$(win "$out")\\scenewright.bmp" | grep -v '^screenshot:' || true
[ -f "$bmp" ] || { echo "run: Scenewright wrote no screenshot" >&2; exit 1; }
im=$(command -v convert-im6.q16 || command -v magick || command -v convert)
"$im" "$bmp" "$png" && rm -f "$bmp"
echo "screenshot: $(readlink -f "$png")"
