#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: CTest's emulator for every test program.
# One Wine prefix per build tree, prepared once; a persistent wineserver for the run (it ends a
# minute after its last program); an Xvfb display when none is set, which ends by itself half a
# minute after its last client (Wine's desktop process, which goes with the server).
#   scripts/wine-run.sh <program.exe> [arguments...]
#   scripts/wine-run.sh --stop [build tree]   stops the server and the display at once
# Wine is KUVO_WINE when set, else wine64 on the PATH or in the places distributions put it.
set -u
find_wine() {
  local c
  for c in "${KUVO_WINE:-}" "$(command -v wine64 2>/dev/null)" /usr/lib/wine/wine64 /usr/lib64/wine/wine64 \
           /usr/lib/x86_64-linux-gnu/wine/wine64 /opt/wine-stable/bin/wine64; do
    [ -n "$c" ] && [ -x "$c" ] && { echo "$c"; return 0; }
  done
  return 1
}
WINE=$(find_wine) || { echo "wine-run: no 64-bit Wine loader (wine64) found: run scripts/setup.sh or set KUVO_WINE" >&2; exit 127; }
# The server that belongs to the loader lies beside it.
SERVER=
for c in "$(dirname "$WINE")/wineserver64" "$(dirname "$WINE")/wineserver" "$(command -v wineserver 2>/dev/null)"; do
  [ -n "$c" ] && [ -x "$c" ] && { SERVER=$c; break; }
done
[ -n "$SERVER" ] || { echo "wine-run: no wineserver beside $WINE" >&2; exit 127; }

if [ "${1:-}" = --stop ]; then
  build=${2:-${KUVO_BUILD_DIR:-}}
  [ -n "$build" ] || { echo "wine-run: --stop needs the build tree" >&2; exit 2; }
  WINEPREFIX=${KUVO_WINEPREFIX:-$build/wineprefix} "$SERVER" -k >/dev/null 2>&1 || true
  if [ -f "$build/.xvfb.pid" ]; then
    # The display may have ended by itself and its number gone to another program since.
    pid=$(cat "$build/.xvfb.pid")
    [ "$(ps -o comm= -p "$pid" 2>/dev/null)" = Xvfb ] && kill "$pid" 2>/dev/null
    rm -f "$build/.xvfb.pid"
  fi
  exit 0
fi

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
# Without Wine's crash debugger a crashing test program ends at once with its exception code,
# instead of waiting for CTest's time limit with the debugger attached.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}
export WINEARCH=win64

# Runs a command with no inherited descriptor above standard error: the server, the display and
# Wine's services outlive this script and would keep a caller's lock or pipe (flock's, CTest's).
without_fds() {
  (
    for f in /proc/$BASHPID/fd/*; do
      n=${f##*/}
      [ "$n" -gt 2 ] 2>/dev/null && eval "exec $n>&-"
    done
    exec "$@"
  )
}

(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    without_fds "$WINE" wineboot -i >/dev/null 2>&1
    without_fds "$SERVER" -w
  fi
  # The kits of the build appear where an installed suite has them, below the common-files folder.
  common="$WINEPREFIX/drive_c/Program Files/Common Files"
  mkdir -p "$common"
  if [ -d "$build/stage/CommonFiles/Kuvo" ] && [ "$(readlink "$common/Kuvo" 2>/dev/null)" != "$build/stage/CommonFiles/Kuvo" ]; then
    rm -rf "$common/Kuvo"
    ln -s "$build/stage/CommonFiles/Kuvo" "$common/Kuvo"
  fi
  # A persistent server (ends 60 s after its last client) keeps each start quick.
  without_fds "$SERVER" -p60 >/dev/null 2>&1 || true
) 9>"$build/.wine.lock"

# A display is up when its socket is there and the server named in its lock file runs: a server
# killed without its clean-up leaves a socket that nobody answers.
display_up() {
  local pid
  [ -e "/tmp/.X11-unix/X$1" ] || return 1
  pid=$(tr -dc 0-9 <"/tmp/.X$1-lock" 2>/dev/null)
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

if [ -z "${DISPLAY:-}" ]; then
  n=$(( 100 + $(printf '%s' "$build" | cksum | cut -d' ' -f1) % 400 ))
  if ! display_up "$n"; then
    (
      flock 9
      if ! display_up "$n"; then
        rm -f "/tmp/.X11-unix/X$n" "/tmp/.X$n-lock"
        without_fds Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -terminate 30 >/dev/null 2>&1 &
        echo $! > "$build/.xvfb.pid"
        for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
      fi
    ) 9>"$build/.xvfb.lock"
  fi
  export DISPLAY=":$n"
fi

# Wine's own services start with the first program of a server's life and inherit its output;
# they would hold CTest's pipe open until the server ends. Only a file is handed to them.
# The file is followed while the program runs, so that a program stopped at CTest's time limit has
# shown how far it came.
out=$(mktemp "${TMPDIR:-/tmp}/kuvo-wine.XXXXXX")
without_fds "$WINE" "$prog" "$@" >"$out" 2>&1 &
pid=$!
tail -c +1 -s 0.05 --pid="$pid" -f "$out" 2>/dev/null &
follower=$!
wait "$pid"
rc=$?
wait "$follower"
rm -f "$out"
exit $rc
