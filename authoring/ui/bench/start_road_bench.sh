#!/usr/bin/env bash
# The main command's road against its budget, a measurement and not a test: the headless road's
# stitch time, then Scenewright.exe started as scripts/run.sh starts it without a display (the two
# sample shots opened into a 2-Shot Fisheye scene and stitched, on Xvfb) until the stitched scene
# shows, a few rounds; the budget is the stitch time plus 2 s. Then the Open dialog's first two
# previews of the 2048 x 2048 sample shots (open_benchmark; budget 0.5 s).
#   authoring/ui/bench/start_road_bench.sh [build tree] [rounds]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(readlink -f "${1:-$root/build/x86_64}") rounds=${2:-3}
export KUVO_BUILD_DIR=$build
run="$root/scripts/wine-run.sh"
stage=$build/stage/Scenewright
shots=$build/road
bash "$root/tools/kvo_road/make_sample_shots.sh" "$build" "$shots"
win() { echo "Z:$(readlink -f "$1" | tr / '\\')"; }
out=$build/road/start_bench
mkdir -p "$out"
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
stitch=$(for _ in $(seq "$rounds"); do
  "$run" "$stage/kvo_road.exe" "$(win "$shots/front.jpg")" "$(win "$shots/back.jpg")" "$(win "$out")" |
    sed -n 's/.*stitch \([0-9.]*\) s.*/\1/p'
done | median)
shown=$(for _ in $(seq "$rounds"); do
  env -u DISPLAY "$run" "$stage/Scenewright.exe" "/shots=2hmi,$(win "$shots/front.jpg"),$(win "$shots/back.jpg")" \
      "/screenshot=$(win "$out")\\start.bmp" | sed -n 's/^stitched scene shown \([0-9.]*\) s.*/\1/p'
done | median)
awk -v s="$stitch" -v t="$shown" 'BEGIN {
  printf "headless stitch %.2f s; Scenewright start to the stitched scene on the screen %.2f s (median of the rounds)\n", s, t
  printf "budget: the stitch + 2 s = %.2f s: %s (%.2f s to spare)\n", s + 2, (t <= s + 2 ? "met" : "NOT met"), s + 2 - t
}'
"$run" "$stage/open_benchmark.exe" "$(win "$shots/front.jpg")" "$(win "$shots/back.jpg")"
