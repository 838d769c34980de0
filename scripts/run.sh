#!/usr/bin/env bash
# The main road of the suite as far as it is built: builds everything for the 64-bit target and
# runs the demonstration program under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
KUVO_I686=0 bash scripts/setup.sh
cmake --preset x86_64 >/dev/null
cmake --build build/x86_64 -j "${KUVO_JOBS:-$(nproc)}"
export KUVO_BUILD_DIR=$root/build/x86_64
trap 'bash scripts/wine-run.sh --stop "$KUVO_BUILD_DIR"' EXIT
scripts/wine-run.sh build/x86_64/stage/Scenewright/kvo_demo.exe "$@"
