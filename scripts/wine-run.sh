#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: CTest's emulator for every test program.
# One Wine prefix per build tree, prepared once; a persistent wineserver for the run; an Xvfb
# display when none is set. scripts/test.sh stops the server and the display at the end.
set -u
prog=$1; shift
build=${KUVO_BUILD_DIR:-}
if [ -z "$build" ]; then
  # The build tree is the nearest parent holding CMakeCache.txt.
  d=$(cd "$(dirname "$prog")" && pwd)
  while [ "$d" != / ] && [ ! -f "$d/CMakeCache.txt" ]; do d=$(dirname "$d"); done
  build=$d
fi
export WINEPREFIX=${KUVO_WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEARCH=win64
WINE=/usr/lib/wine/wine64
SERVER=/usr/lib/wine/wineserver64
[ -x "$SERVER" ] || SERVER=/usr/lib/wine64/wineserver
[ -x "$SERVER" ] || SERVER=wineserver

(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$WINE" wineboot -i >/dev/null 2>&1 9>&-
    "$SERVER" -w 9>&-
  fi
  # The kits of the build appear where an installed suite has them, below the common-files folder.
  common="$WINEPREFIX/drive_c/Program Files/Common Files"
  mkdir -p "$common"
  if [ -d "$build/stage/CommonFiles/Kuvo" ] && [ "$(readlink "$common/Kuvo" 2>/dev/null)" != "$build/stage/CommonFiles/Kuvo" ]; then
    rm -rf "$common/Kuvo"
    ln -s "$build/stage/CommonFiles/Kuvo" "$common/Kuvo"
  fi
  # A persistent server (ends 60 s after its last client) keeps each start quick.
  # (Daemons started here must not inherit the lock.)
  "$SERVER" -p60 >/dev/null 2>&1 9>&- || true
) 9>"$build/.wine.lock"

if [ -z "${DISPLAY:-}" ]; then
  n=$(( 100 + $(printf '%s' "$build" | cksum | cut -d' ' -f1) % 400 ))
  if [ ! -e "/tmp/.X11-unix/X$n" ]; then
    (
      flock 9
      if [ ! -e "/tmp/.X11-unix/X$n" ]; then
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 9>&- &
        echo $! > "$build/.xvfb.pid"
        for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
      fi
    ) 9>"$build/.xvfb.lock"
  fi
  export DISPLAY=":$n"
fi

# Wine's own services start with the first program of a server's life and inherit its output;
# they would hold CTest's pipe open until the server ends. Only a file is handed to them.
out=$(mktemp "${TMPDIR:-/tmp}/kuvo-wine.XXXXXX")
"$WINE" "$prog" "$@" >"$out" 2>&1 9>&-
rc=$?
cat "$out"
rm -f "$out"
exit $rc
