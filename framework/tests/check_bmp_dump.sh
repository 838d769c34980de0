#!/bin/sh
# Decodes every .bmp that BmpDumpTest wrote with ImageMagick and compares it with the picture it
# should show (the .ppm beside it): same size and not one pixel different.
set -u
dir="$1"
compare=/usr/bin/compare
identify=/usr/bin/identify
count=0
failed=0
for bmp in "$dir"/*.bmp; do
    [ -e "$bmp" ] || break
    ppm="${bmp%.bmp}.ppm"
    count=$((count + 1))
    got=$("$identify" -format '%w %h' "$bmp" 2>&1)
    want=$("$identify" -format '%w %h' "$ppm" 2>&1)
    if [ "$got" != "$want" ]; then
        echo "FAIL $(basename "$bmp"): size '$got', expected '$want'"
        failed=$((failed + 1))
        continue
    fi
    diff=$("$compare" -metric AE "$bmp" "$ppm" null: 2>&1)
    if [ "$diff" != "0" ]; then
        echo "FAIL $(basename "$bmp"): $diff pixels differ"
        failed=$((failed + 1))
    else
        echo "ok   $(basename "$bmp") ($got)"
    fi
done
if [ "$count" -eq 0 ]; then
    echo "no .bmp files in $dir"
    exit 1
fi
echo "$count files, $failed failed"
[ "$failed" -eq 0 ]
