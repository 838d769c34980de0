#!/usr/bin/env bash
# Runs a Windows program of the build on an Xvfb display of its own, where wine-run.sh gives it a
# Wine server and so a desktop of its own: for test programs whose windows must keep the
# foreground and the keyboard focus through a test, which any other program on a shared desktop
# may take at any moment.
#   scripts/own-display.sh <wine-run.sh> <program.exe> [arguments...]
set -u
run=$1
shift
exec 3< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
xvfb=$!
if ! read -r -t 20 -u 3 number; then
  echo "own-display: Xvfb gave no display" >&2
  kill "$xvfb" 2>/dev/null
  exit 1
fi
exec 3<&-
DISPLAY=":$number" bash "$run" "$@"
rc=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $rc
