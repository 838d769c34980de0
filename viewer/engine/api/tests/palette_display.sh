#!/usr/bin/env bash
# Runs the test program's palette-display tests on an 8-bit display of their own, with a Wine
# prefix of their own (a Wine server keeps the display its first program had).
#   palette_display.sh <wine-run.sh> <program.exe> <prefix folder>
set -u
run=$1
prog=$2
prefix=$3
mkdir -p "$prefix"
number="$prefix/display"
rm -f "$number"
Xvfb -displayfd 3 -screen 0 1024x768x8 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
if [ ! -s "$number" ]; then
  echo "palette_display: no 8-bit display" >&2
  kill "$xvfb" 2>/dev/null
  exit 1
fi
DISPLAY=":$(cat "$number")" KUVO_WINEPREFIX="$prefix/wine" bash "$run" "$prog" --gtest_filter='ViewerPaletteDisplay.*'
rc=$?
for server in /usr/lib/wine/wineserver64 "$(command -v wineserver64 2>/dev/null)" "$(command -v wineserver 2>/dev/null)"; do
  if [ -n "$server" ] && [ -x "$server" ]; then
    WINEPREFIX="$prefix/wine" "$server" -k >/dev/null 2>&1
    break
  fi
done
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $rc
