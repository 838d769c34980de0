#!/usr/bin/env bash
# The road's own sample shots as its loader delivers them: the main command's two 2048-pixel JPEG
# shots of the Grossmugl field panorama (make_sample_shots.sh, from stellarium-data), opened and
# stitched by kvo_road, whose found lens must be the one the shots were taken with (radius 896,
# centre 1017.6, 1033.6, roll 40 milliradians, pan 6 panorama pixels): a lens a pixel off puts
# the equirectangular picture a row off at the horizon. Skipped (exit 0) without the data package.
#   check_road_lens.sh <build tree> <work folder>
set -euo pipefail
trap 'echo "check_road_lens: failed at line $LINENO (exit $?)" >&2' ERR
build=$(readlink -f "$1") work=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
export KUVO_BUILD_DIR=$build
if [ ! -f /usr/share/stellarium/landscapes/grossmugl/grossmugl_leeberg_crop11.25_2048.png ]; then
  echo "check_road_lens: no stellarium-data, skipped"
  exit 0
fi
rm -rf "$work"
mkdir -p "$work/out"
bash "$root/tools/kvo_road/make_sample_shots.sh" "$build" "$work"
win() { echo "Z:$(readlink -f "$1" | tr / '\\')"; }
log=$work/road.txt
code=0
"$root/scripts/wine-run.sh" "$build/stage/Scenewright/kvo_road.exe" "$(win "$work/front.jpg")" \
  "$(win "$work/back.jpg")" "$(win "$work/out")" >"$work/road.out" 2>&1 || code=$?
tr -d '\r' <"$work/road.out" >"$log"
[ "$code" = 0 ] || { cat "$log"; echo "check_road_lens: the road failed (exit $code)" >&2; exit 1; }
line=$(grep -m1 '^lens: ' "$log") || { cat "$log"; echo "check_road_lens: no lens line" >&2; exit 1; }
echo "check_road_lens: $line"
python3 - "$line" <<'PY'
import re, sys
v = [float(x) for x in re.findall(r"-?\d+\.\d+", sys.argv[1])]
want = [896.0, 1017.6, 1033.6, 40.0, 6.0]
# Radius and centre within half a pixel, roll within a milliradian, pan within half a pixel.
limits = [0.5, 0.5, 0.5, 1.0, 0.5]
names = ["radius", "centre x", "centre y", "roll", "pan"]
bad = [f"{n} {g:.2f} (shots {w})" for n, g, w, l in zip(names, v, want, limits) if abs(g - w) > l]
if len(v) != 5 or bad:
    sys.exit("check_road_lens: found lens off: " + ", ".join(bad or ["unreadable"]))
PY
