#!/usr/bin/env bash
# The Wine runner's display for build trees nobody has used: programs that start together all find
# the one display, none waits on another's lock once it is up, and --stop ends it; a display of
# another tree on the tree's number is left to that tree; a display found just before it would end
# by itself is still there for the program that found it.
#   testing/runner-display-test.sh <wine-run.sh>
set -u
run=$1
tree=$(mktemp -d "${TMPDIR:-/tmp}/kuvo-runner.XXXXXX")
other=$(mktemp -d "${TMPDIR:-/tmp}/kuvo-runner.XXXXXX")
foreign=
trap 'bash "$run" --stop "$tree" >/dev/null 2>&1; bash "$run" --stop "$other" >/dev/null 2>&1
      [ -z "$foreign" ] || kill "$foreign" 2>/dev/null; rm -rf "$tree" "$other"' EXIT
touch "$tree/CMakeCache.txt" "$other/CMakeCache.txt"
fail=0
answers() { DISPLAY="$1" xdotool getdisplaygeometry >/dev/null 2>&1; }
recorded() { echo ":$(cat "$1/.xvfb.display" 2>/dev/null)"; }

# Six starts at once: one display, recorded as the tree's, its lock free again.
for i in 1 2 3 4 5 6; do
  timeout 20 bash "$run" --display "$tree" >"$tree/out.$i" 2>&1 &
done
for job in $(jobs -p); do wait "$job" || fail=1; done
display=$(recorded "$tree")
for i in 1 2 3 4 5 6; do
  if [ "$(cat "$tree/out.$i")" != "$display" ]; then
    echo "start $i printed: $(cat "$tree/out.$i") (the tree's display: $display)"
    fail=1
  fi
done
flock -n "$tree/.xvfb.lock" true || { echo "the display's lock is still held"; fail=1; }
pid=$(cat "$tree/.xvfb.pid" 2>/dev/null)
[ "$(ps -o comm= -p "$pid" 2>/dev/null)" = Xvfb ] || { echo "the recorded process ($pid) is not the display"; fail=1; }
[ "$(tr -dc 0-9 2>/dev/null <"/tmp/.X${display#:}-lock")" = "$pid" ] || { echo "$display is not the recorded server's"; fail=1; }
bash "$run" --stop "$tree"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] || break; sleep 0.1; done
[ ! -e "/tmp/.X11-unix/X${display#:}" ] || { echo "--stop left the display running"; fail=1; }

# Another tree's display on the number this tree starts from: this tree starts one of its own.
number=$(( 100 + $(printf '%s' "$other" | cksum | cut -d' ' -f1) % 400 ))
if [ ! -e "/tmp/.X11-unix/X$number" ] && [ ! -e "/tmp/.X$number-lock" ]; then
  Xvfb ":$number" -screen 0 320x240x24 -nolisten tcp >/dev/null 2>&1 &
  foreign=$!
  for _ in $(seq 100); do answers ":$number" && break; sleep 0.05; done
fi
got=$(timeout 20 bash "$run" --display "$other")
[ "$got" = "$(recorded "$other")" ] && answers "$got" || { echo "the second tree's start printed \"$got\""; fail=1; }
[ "$got" != ":$number" ] || [ -z "$foreign" ] || { echo "the second tree took another tree's display $got"; fail=1; }
bash "$run" --stop "$other"
[ -z "$foreign" ] || kill -0 "$foreign" 2>/dev/null || { echo "--stop ended another tree's display"; fail=1; }

# A display that ends two seconds after its last client: each start is a client, so a program
# started 1.4 s after the first start still has its display a second later, when a display found
# by its socket alone would have ended; once the display has ended, the next start makes another.
export KUVO_DISPLAY_IDLE=2
first=$(timeout 20 bash "$run" --display "$tree")
firstpid=$(cat "$tree/.xvfb.pid" 2>/dev/null)
sleep 1.4
again=$(timeout 20 bash "$run" --display "$tree")
sleep 1.2
[ "$again" = "$first" ] && answers "$again" || { echo "the display found at 1.4 s ($again, first $first) was gone 1.2 s later"; fail=1; }
sleep 2.5
last=$(timeout 20 bash "$run" --display "$tree")
[ -n "$last" ] && answers "$last" && [ "$(cat "$tree/.xvfb.pid" 2>/dev/null)" != "$firstpid" ] ||
  { echo "after the display ended by itself the next start printed \"$last\""; fail=1; }

[ "$fail" = 0 ] && echo "six starts, one display"
exit $fail
