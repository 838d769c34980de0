#!/bin/sh
# Lets Wine run the named programs of the build tree's prefix with unmanaged windows: the test
# display has no window manager, and a managed window's end waits two seconds for one.
#   wine-unmanaged.sh <wine-run.sh> <program.exe>...
run=$1
shift
for program in "$@"; do
  bash "$run" reg add "HKCU\\Software\\Wine\\AppDefaults\\$program\\X11 Driver" /v Managed /d N /f || exit 1
done
