#!/usr/bin/env bash
# The Wine runner's display for a build tree nobody has used: programs that start together all
# find the one display, none waits on another's lock once it is up, and --stop ends it.
#   testing/runner-display-test.sh <wine-run.sh>
set -u
run=$1
tree=$(mktemp -d "${TMPDIR:-/tmp}/kuvo-runner.XXXXXX")
trap 'bash "$run" --stop "$tree" >/dev/null 2>&1; rm -rf "$tree"' EXIT
touch "$tree/CMakeCache.txt"
number=$(( 100 + $(printf '%s' "$tree" | cksum | cut -d' ' -f1) % 400 ))
if [ -e "/tmp/.X11-unix/X$number" ]; then
  echo "display :$number belongs to another program: nothing to test"
  exit 0
fi

for i in 1 2 3 4 5 6; do
  timeout 20 bash "$run" --display "$tree" >"$tree/out.$i" 2>&1 &
done
fail=0
for job in $(jobs -p); do wait "$job" || fail=1; done
for i in 1 2 3 4 5 6; do
  if [ "$(cat "$tree/out.$i")" != ":$number" ]; then
    echo "start $i printed: $(cat "$tree/out.$i")"
    fail=1
  fi
done
# Nothing of ours keeps the display's lock once the starts have ended.
flock -n "$tree/.xvfb.lock" true || { echo "the display's lock is still held"; fail=1; }
pid=$(cat "$tree/.xvfb.pid" 2>/dev/null)
[ "$(ps -o comm= -p "$pid" 2>/dev/null)" = Xvfb ] || { echo "the recorded process ($pid) is not the display"; fail=1; }
bash "$run" --stop "$tree"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$number" ] || break; sleep 0.1; done
[ ! -e "/tmp/.X11-unix/X$number" ] || { echo "--stop left the display running"; fail=1; }
[ "$fail" = 0 ] && echo "six starts, one display"
exit $fail
