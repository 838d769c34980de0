#!/usr/bin/env bash
# The main window's figures, measured by hand (benchmarks, not tests): Scenewright.exe's start to
# its shown window over five starts (aim: under 2 s), then, on a 1280 x 1024 display of its own
# so that the image view can be 1000 x 700, frame_benchmark.exe with the main command's two
# 2048 x 2048 sample shots: the drop shown stitched against the headless road's stitch (aim:
# within that time plus 1 s), repaints (aim: under 16 ms) and a drag (aim: 30 frames a second).
#   authoring/ui/bench/frame_bench.sh [build tree]
# It stops the build tree's Wine server first (its display is the one Wine keeps using), so run it
# while no test of that tree runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(readlink -f "${1:-$root/build/x86_64}")
export KUVO_BUILD_DIR=$build
shots=$build/road
bash "$root/tools/kvo_road/make_sample_shots.sh" "$build" "$shots"
win() { echo "Z:$(readlink -f "$1" | tr / '\\')"; }
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
xvfb=$!
read -r display <&3
export DISPLAY=:$display
"$root/scripts/wine-run.sh" --stop "$build"
trap 'kill $xvfb 2>/dev/null || true; "$root/scripts/wine-run.sh" --stop "$build"' EXIT
"$root/scripts/wine-run.sh" "$build/tests/scenewright_start_benchmark/scenewright_start_benchmark.exe"
mkdir -p "$build/benchmarks/frame_bench"
"$root/scripts/wine-run.sh" "$build/stage/Scenewright/frame_benchmark.exe" "$(win "$shots/front.jpg")" \
    "$(win "$shots/back.jpg")" "$(win "$build/benchmarks/frame_bench")"
