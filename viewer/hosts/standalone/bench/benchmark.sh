#!/usr/bin/env bash
# The viewer's benchmark under Wine: start to the first frame of the road's panorama (written by
# scripts/run.sh --headless; left out when it is missing) and of a 2048 x 4096 one, five starts
# each in one warm process, then a "3 x 4" print at 300 dpi rendered and sent to a captured page.
#   viewer/hosts/standalone/bench/benchmark.sh [panorama.kvo]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
cd "$root"
build=${KUVO_BUILD_DIR:-$root/build/x86_64}
export KUVO_BUILD_DIR=$build
cmake --build "$build" --target kvoviewer_benchmark >/dev/null
file=${1:-$build/road/out/Grossmugl.kvo}
args=()
if [ -f "$file" ]; then
  args+=("$(echo "Z:$(readlink -f "$file")" | tr / '\\')")
else
  echo "benchmark.sh: no $file (scripts/run.sh --headless writes the road's panorama)" >&2
fi
exec bash scripts/wine-run.sh "$build/tools/kvoviewer_benchmark/kvoviewer_benchmark.exe" "${args[@]}"
