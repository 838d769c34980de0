#!/usr/bin/env bash
# Checks filtered pictures written by a transform library's test program against ImageMagick.
# The folder holds input.ppm and cases.txt; each line of cases.txt is
#   <our output .ppm> <border to shave> <tolerance in 8-bit levels> <iterations> <3x3 kernel>
# ImageMagick convolves input.ppm with the kernel, both pictures lose the border (where the two
# treat edges differently), and the largest channel difference must stay within the tolerance.
set -euo pipefail
dir=$1
cd "$dir"
[ -f input.ppm ] && [ -f cases.txt ] || { echo "no pictures in $dir (did the test program run?)"; exit 1; }
status=0
while read -r ours shave tolerance iterations kernel; do
  [ -n "$ours" ] || continue
  convert input.ppm -morphology "Convolve:$iterations" "3x3: $kernel" -shave "${shave}x${shave}" ref.pam
  convert "$ours" -shave "${shave}x${shave}" ours.pam
  # PAE: the peak absolute error in 16-bit units (one 8-bit level is 257).
  pae=$(compare -metric PAE ref.pam ours.pam null: 2>&1 | cut -d' ' -f1) || true
  levels=$(awk -v p="$pae" 'BEGIN { printf "%.2f", p / 257 }')
  if awk -v l="$levels" -v t="$tolerance" 'BEGIN { exit !(l <= t) }'; then
    echo "ok   $ours: largest difference $levels (tolerance $tolerance)"
  else
    echo "FAIL $ours: largest difference $levels (tolerance $tolerance)"
    status=1
  fi
done < cases.txt
rm -f ref.pam ours.pam
exit $status
