#!/usr/bin/env bash
# The save road's benchmark (save_road_benchmark) on the main command's two sample shots: the
# road's outputs exported the headless way and through the save and Saving dialogs, a few rounds.
#   authoring/ui/bench/save_road_bench.sh [build tree] [rounds] [--managed]
# Xvfb has no window manager, and Wine's X11 driver waits 2 s for one whenever it hides a window
# that a manager would look after (every closing dialog: "wait_for_withdrawn_state ... timed
# out" among Wine's fixme lines). The benchmark's windows are left unmanaged (Wine's per-program
# setting "Managed" in the build's own prefix), so that its figures are the program's; --managed
# measures with the wait, as a display without a window manager shows it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(readlink -f "${1:-$root/build/x86_64}") rounds=${2:-5} managed=N
[ "${3:-}" = --managed ] && managed=Y
export KUVO_BUILD_DIR=$build
run="$root/scripts/wine-run.sh"
bash "$root/tools/kvo_road/make_sample_shots.sh" "$build" "$build/road"
"$run" reg add 'HKCU\Software\Wine\AppDefaults\save_road_benchmark.exe\X11 Driver' /v Managed /t REG_SZ \
    /d "$managed" /f >/dev/null
out=$build/road/save_bench
mkdir -p "$out"
win() { echo "Z:$(readlink -f "$1" | tr / '\\')"; }
"$run" "$build/stage/Scenewright/save_road_benchmark.exe" "$(win "$build/road/front.jpg")" \
    "$(win "$build/road/back.jpg")" "$(win "$out")" "$rounds" | grep -v '^wine: Read access denied'
