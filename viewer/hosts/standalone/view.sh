#!/usr/bin/env bash
# Opens a panorama in the stand-alone viewer under Wine: the road's Grossmugl.kvo (written by
# scripts/run.sh --headless) unless another file is given. The viewer shows on $DISPLAY, or on the
# Xvfb display that scripts/wine-run.sh starts when none is set; it runs until its window is
# closed.
#   viewer/hosts/standalone/view.sh [file.kvo|.kvs|.bub|.aut] [more arguments, such as -f]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$root"
build=${KUVO_BUILD_DIR:-$root/build/x86_64}
program=$build/stage/Viewer/kvoviewer.exe
[ -x "$program" ] || cmake --build "$build" --target kvoviewer
file=${1:-$build/road/out/Grossmugl.kvo}
[ $# -gt 0 ] && shift
[ -f "$file" ] || { echo "view.sh: no $file (scripts/run.sh --headless writes the road's panorama)" >&2; exit 1; }
win=$(echo "Z:$(readlink -f "$file")" | tr / '\\')
export KUVO_BUILD_DIR=$build
exec bash scripts/wine-run.sh "$program" "$@" "$win"
