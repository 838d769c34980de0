#!/usr/bin/env bash
# Two 256 x 256 fisheye shots of a synthetic panorama (sky above, coloured stripes below; the two
# lens circles and the seam have detail), photographed by kvo_road: <folder>/front.bmp and
# <folder>/back.bmp. The road's own check and the program's command tests both start from them.
#   make_shots.sh <build tree> <folder>
set -euo pipefail
build=$(readlink -f "$1") folder=$2
root=$(cd "$(dirname "$0")/../../.." && pwd)
export KUVO_BUILD_DIR=$build
mkdir -p "$folder"
python3 - "$folder/panorama.ppm" <<'PY'
import math, sys
w, h = 512, 256
rows = bytearray()
for y in range(h):
    for x in range(w):
        if y < h // 2:
            t = y / (h / 2)
            rows += bytes((int(70 + 150 * t), int(120 + 100 * t), int(184 + 60 * t)))
        else:
            s = int(x / w * 16) % 4
            base = ((140, 90, 40), (60, 140, 50), (180, 170, 90), (90, 70, 60))[s]
            k = 0.6 + 0.4 * math.sin(y / 9.0)
            rows += bytes(int(c * k) for c in base)
open(sys.argv[1], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + bytes(rows))
PY
win() { echo "Z:$(readlink -f "$1" | tr / '\\')"; }
"$root/scripts/wine-run.sh" "$build/stage/Scenewright/kvo_road.exe" --make-shots "$(win "$folder/panorama.ppm")" \
    "$(win "$folder")" 256 >/dev/null
rm -f "$folder/panorama.ppm"
