#!/usr/bin/env bash
# The main road of the suite: builds everything for the 64-bit target and runs the authoring road
# without a window under Wine: two sample fisheye shots (made once from a real photographic
# panorama) are opened into a scene, stitched, given an initial view, copyright texts and a
# reference view, and exported as a native panorama and an equirectangular JPEG.
#   scripts/run.sh [output folder]     (default build/x86_64/road/out)
#   scripts/run.sh --list              (also lists every installed component library)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
KUVO_I686=0 bash scripts/setup.sh
cmake --preset x86_64 >/dev/null
cmake --build build/x86_64 -j "${KUVO_JOBS:-$(nproc)}"
export KUVO_BUILD_DIR=$root/build/x86_64
trap 'bash scripts/wine-run.sh --stop "$KUVO_BUILD_DIR"' EXIT
program=build/x86_64/stage/Scenewright/kvo_road.exe
out=build/x86_64/road/out
for arg in "$@"; do
  if [ "$arg" = --list ]; then scripts/wine-run.sh "$program" --list; else out=$arg; fi
done
shots=build/x86_64/road
bash tools/kvo_road/make_sample_shots.sh build/x86_64 "$shots"
mkdir -p "$out"
win() { echo "Z:$(readlink -f "$1" | tr / '\\')"; }
echo "The road: $shots/front.jpg + $shots/back.jpg -> $(readlink -f "$out")"
scripts/wine-run.sh "$program" "$(win "$shots/front.jpg")" "$(win "$shots/back.jpg")" "$(win "$out")"
