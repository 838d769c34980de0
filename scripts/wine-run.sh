#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: CTest's emulator for every test program.
# One Wine prefix per build tree, prepared once; a persistent wineserver for the run (it ends a
# minute after its last program); an Xvfb display when none is set, which ends by itself half a
# minute after its last client (Wine's desktop process, which goes with the server).
# A Wine server's desktop lives on the display of the server's first program, and every program
# of that server shares the desktop's windows: the cursor clipping window, for one, which each
# program looks up by its X window number and uses on its own display. A program on any other
# display (a test's display of its own, a user's display) therefore runs in a prefix and a server
# of that display's own: a copy of the build's prepared prefix (Wine's own files hard-linked),
# made at the display's first program and removed with its server as soon as the display ends.
#   scripts/wine-run.sh <program.exe> [arguments...]
#   scripts/wine-run.sh --stop [build tree]   stops the servers and the display at once
#   scripts/wine-run.sh --display [build tree]   starts the build's display if it is not up and
#                                                prints its name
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
  for p in "$build"/displays/*/wineprefix; do
    [ -d "$p" ] || continue
    WINEPREFIX=$p "$SERVER" -k >/dev/null 2>&1 || true
    rm -rf "$(dirname "$p")"
  done
  if [ -f "$build/.xvfb.pid" ]; then
    # The display may have ended by itself and its number gone to another program since.
    pid=$(cat "$build/.xvfb.pid")
    [ "$(ps -o comm= -p "$pid" 2>/dev/null)" = Xvfb ] && kill "$pid" 2>/dev/null
    rm -f "$build/.xvfb.pid" "$build/.xvfb.display"
  fi
  exit 0
fi

prog=$1; shift
build=${KUVO_BUILD_DIR:-}
if [ "$prog" = --display ]; then
  build=${1:-$build}
  [ -n "$build" ] || { echo "wine-run: --display needs the build tree" >&2; exit 2; }
  unset DISPLAY
elif [ -z "$build" ]; then
  # The build tree is the nearest parent holding CMakeCache.txt.
  d=$(cd "$(dirname "$prog")" && pwd)
  while [ "$d" != / ] && [ ! -f "$d/CMakeCache.txt" ]; do d=$(dirname "$d"); done
  build=$d
fi
export WINEDEBUG=${WINEDEBUG:--all}
# Without Wine's crash debugger a crashing test program ends at once with its exception code,
# instead of waiting for CTest's time limit with the debugger attached.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}
export WINEARCH=win64

# Runs a command with no inherited descriptor above standard error: the server, the display and
# Wine's services outlive this script and would keep a caller's lock or pipe (flock's, CTest's).
close_fds() {
  local f n
  for f in /proc/$BASHPID/fd/*; do
    n=${f##*/}
    [ "$n" -gt 2 ] 2>/dev/null && eval "exec $n>&-"
  done
}
without_fds() {
  (
    close_fds
    exec "$@"
  )
}
# The same in the background, with $! the command's own process. A function called with "&" runs
# in a shell of its own that waits for the command while keeping every descriptor the caller had:
# a display started under the display lock held that lock for the display's whole life, and every
# program that had found no display waited on it until the display ended.
start_without_fds() {
  (
    close_fds
    exec "$@"
  ) &
}

# The build tree's shared display is the X server the tree recorded (.xvfb.pid, and its number in
# .xvfb.display): its number is one of the tree's own choosing, but another build tree (another
# clone's, a test's scratch tree) may have the same, and a display that is merely up on it is that
# tree's, which its --stop ends under our programs. It is ours while its lock file names our server,
# and it is up while it answers: an answer is a client, and a display that ends by itself ends only
# half a minute (KUVO_DISPLAY_IDLE seconds) after its last client has gone, so a program started
# after an answer finds the display still there when its own first window comes. (A display found
# by its socket alone could end between that look and the program's start.)
idle=${KUVO_DISPLAY_IDLE:-30}
first_number=$(( 100 + $(printf '%s' "$build" | cksum | cut -d' ' -f1) % 400 ))
lock_pid() { tr -dc 0-9 2>/dev/null <"/tmp/.X$1-lock"; }
# xdotool is installed by set-up; without it, a socket has to do.
if command -v xdotool >/dev/null 2>&1; then
  answers() { DISPLAY=":$1" xdotool getdisplaygeometry >/dev/null 2>&1; }
else
  answers() { [ -e "/tmp/.X11-unix/X$1" ]; }
fi
# The tree's display number when that display is up and answers.
own_display() {
  local n pid
  n=$(cat "$build/.xvfb.display" 2>/dev/null) pid=$(cat "$build/.xvfb.pid" 2>/dev/null)
  [ -n "$n" ] && [ -n "$pid" ] && [ "$(lock_pid "$n")" = "$pid" ] && answers "$n" && echo "$n"
}
# Starts the tree's display on the first number from the tree's own that nobody holds (a lock file
# whose server has gone holds nothing) and records it. Under the display lock.
start_display() {
  local n=$first_number pid held _i _j
  for _i in $(seq 40); do
    held=$(lock_pid "$n")
    if [ -z "$held" ] || ! kill -0 "$held" 2>/dev/null; then
      [ -z "$held" ] || rm -f "/tmp/.X$n-lock"
      [ -n "$held" ] || [ ! -e "/tmp/.X11-unix/X$n" ] || ! answers "$n" || { n=$(( (n - 99) % 400 + 100 )); continue; }
      rm -f "/tmp/.X11-unix/X$n"
      start_without_fds Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -terminate "$idle" >/dev/null 2>&1
      pid=$!
      for _j in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$n" ] && [ "$(lock_pid "$n")" = "$pid" ] && answers "$n" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
      done
      if [ "$(lock_pid "$n")" = "$pid" ] && answers "$n"; then
        echo "$pid" >"$build/.xvfb.pid"
        echo "$n" >"$build/.xvfb.display"
        return 0
      fi
      # Another tree took the number meanwhile (our server found its lock and ended).
      kill "$pid" 2>/dev/null
    fi
    n=$(( (n - 99) % 400 + 100 ))
  done
  return 1
}

shared_number=
if [ -z "${DISPLAY:-}" ]; then
  shared_number=$(own_display)
  if [ -z "$shared_number" ]; then
    shared_number=$(
      exec 9>"$build/.xvfb.lock"
      flock 9
      # A display of ours that still runs but does not answer is ending (or too busy to answer
      # at once): it is waited for, not doubled.
      for _ in $(seq 50); do
        own_display && exit 0
        n=$(cat "$build/.xvfb.display" 2>/dev/null) pid=$(cat "$build/.xvfb.pid" 2>/dev/null)
        [ -n "$n" ] && [ -n "$pid" ] && [ "$(lock_pid "$n")" = "$pid" ] && kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      start_display && cat "$build/.xvfb.display"
    )
  fi
  [ -n "$shared_number" ] || { echo "wine-run: the build's display did not start" >&2; exit 1; }
  export DISPLAY=":$shared_number"
else
  shared_number=$(cat "$build/.xvfb.display" 2>/dev/null)
fi
if [ "$prog" = --display ]; then
  echo "$DISPLAY"
  exit 0
fi

# The display as one instance: its name and the process of its X server (the one listening on
# the display's socket; an X server started with -displayfd writes no lock file; none for a
# display of another machine), so that a later server on the same number is another display.
number=${DISPLAY#*:}
number=${number%%.*}
xserver=
if [ "${DISPLAY%%:*}" = "" ]; then
  xserver=$(ss -xlpn 2>/dev/null | awk -v s="/tmp/.X11-unix/X$number" '$5 == s' | grep -o 'pid=[0-9]*' | head -n 1)
  xserver=${xserver#pid=}
  [ -n "$xserver" ] || xserver=$(tr -dc 0-9 2>/dev/null <"/tmp/.X$number-lock")
fi
display_key=$(printf '%s' "$DISPLAY" | tr -c 'A-Za-z0-9.' '_')${xserver:+-$xserver}

shared=$build/wineprefix
display_copy=
if [ -n "${KUVO_WINEPREFIX:-}" ]; then
  export WINEPREFIX=$KUVO_WINEPREFIX
elif [ -n "$shared_number" ] && { [ "$DISPLAY" = ":$shared_number" ] || [ "$DISPLAY" = ":$shared_number.0" ]; }; then
  export WINEPREFIX=$shared
else
  display_copy=$build/displays/$display_key
  export WINEPREFIX=$display_copy/wineprefix
fi

# Makes a prefix from the prepared one: Wine's own files (the system folders, fonts, themes) as
# hard links, which nothing of the suite writes; everything else (registry, profile files, user
# folders) as copies of its own.
copy_prefix() {
  local from=$1 to=$2 w=drive_c/windows d
  local linked=("$w/system32" "$w/syswow64" "$w/winsxs" "$w/Fonts" "$w/resources" "$w/globalization")
  rm -rf "$to"
  mkdir -p "$to"
  tar -C "$from" "${linked[@]/#/--exclude=./}" --exclude='./*.tmp' --exclude=./.kuvo-display -cf - . | tar -C "$to" -xf - || return 1
  for d in "${linked[@]}"; do
    if [ -d "$from/$d" ]; then cp -al "$from/$d" "$to/$d" || return 1; fi
  done
}

# Ends a prefix's server (and removes a display's copy of the prefix) once the display's X server
# has ended, unless the prefix has gone to another display since. Its own session and no
# descriptor of ours: it outlives this script, CTest's pipes and a caller's process group.
watch_display() {
  start_without_fds setsid bash -c '
    tail --pid="$1" -f /dev/null
    exec 9>"$5/.wine.lock"
    flock 9
    if [ "$(cat "$2/.kuvo-display" 2>/dev/null)" = "$3" ]; then
      WINEPREFIX=$2 "$4" -k
      rm -f "$2/.kuvo-display"
      [ -n "$6" ] && rm -rf "$6"
    fi' watch "$xserver" "$WINEPREFIX" "$display_key" "$SERVER" "$build" "$display_copy" </dev/null >/dev/null 2>&1
}

(
  flock 9
  if [ ! -f "$shared/system.reg" ]; then
    # Prepared without a display, so that its first server's desktop is no test's display.
    WINEPREFIX=$shared without_fds env -u DISPLAY "$WINE" wineboot -i >/dev/null 2>&1
    WINEPREFIX=$shared without_fds "$SERVER" -w
  fi
  if [ -z "$display_copy" ] && [ ! -f "$WINEPREFIX/system.reg" ]; then
    # A caller's own prefix (KUVO_WINEPREFIX), prepared on the caller's display.
    without_fds "$WINE" wineboot -i >/dev/null 2>&1
    without_fds "$SERVER" -w
  fi
  if [ -n "$display_copy" ] && [ ! -f "$WINEPREFIX/system.reg" ]; then
    # Copies of displays that ended without their watcher (a machine's restart, a killed watcher).
    for d in "$build"/displays/*; do
      [ -d "$d" ] || continue
      x=${d##*-}
      case $x in '' | *[!0-9]*) continue ;; esac
      kill -0 "$x" 2>/dev/null && continue
      WINEPREFIX=$d/wineprefix "$SERVER" -k >/dev/null 2>&1
      rm -rf "$d"
    done
    copy_prefix "$shared" "$display_copy/wineprefix.new" && mv "$display_copy/wineprefix.new" "$WINEPREFIX"
  fi
  # A server keeps the desktop of the display its first program had; a server whose display has
  # ended (or whose prefix has moved to another display) ends before a program of another starts.
  # The shared display ends by itself only once it has had no client for half a minute, so its
  # server holds nothing of it then, while the server may still run programs without windows:
  # a new shared display (on the same number or, when another tree has that, on another) never
  # stops the shared server.
  last=$(cat "$WINEPREFIX/.kuvo-display" 2>/dev/null)
  if [ "$last" != "$display_key" ]; then
    if [ -n "$last" ] && [ "$WINEPREFIX" != "$shared" ] &&
       { [ "${last%-*}" != "${display_key%-*}" ] || ! kill -0 "${last##*-}" 2>/dev/null; }; then
      without_fds "$SERVER" -k >/dev/null 2>&1
    fi
    echo "$display_key" >"$WINEPREFIX/.kuvo-display"
    if [ "$WINEPREFIX" != "$shared" ] && [ -n "$xserver" ]; then watch_display; fi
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

# Wine's own services start with the first program of a server's life and inherit its output;
# they would hold CTest's pipe open until the server ends. Only a file is handed to them.
# The file is followed while the program runs, so that a program stopped at CTest's time limit has
# shown how far it came.
out=$(mktemp "${TMPDIR:-/tmp}/kuvo-wine.XXXXXX")
start_without_fds "$WINE" "$prog" "$@" >"$out" 2>&1
pid=$!
tail -c +1 -s 0.05 --pid="$pid" -f "$out" 2>/dev/null &
follower=$!
wait "$pid"
rc=$?
wait "$follower"
rm -f "$out"
# A failing program's code, for the failures that leave no word of their own (a program ended by
# a signal, or one that Wine failed to start with its messages off).
# (Above 128: a signal's number plus 128, or the low byte of a Windows code.)
[ "$rc" = 0 ] || echo "wine-run: $(basename "$prog") ended with exit code $rc" >&2
exit $rc
