#!/bin/sh
# The test servers' stop (loopback-http.sh): it ends the server its file records, and leaves alone
# a process that has the recorded id since the server ended.
#   testing/loopback-stop-test.sh
set -u
. "$(cd "$(dirname "$0")" && pwd)/loopback-http.sh"
dir=$(mktemp -d "${TMPDIR:-/tmp}/kuvo-stop.XXXXXX")
trap 'kill "$other" 2>/dev/null; rm -rf "$dir"' EXIT
fail=0
cd "$dir"
serve_here server.log pid
server=$(cut -d' ' -f1 pid)
stop_server pid
for _ in $(seq 50); do kill -0 "$server" 2>/dev/null || break; sleep 0.05; done
! kill -0 "$server" 2>/dev/null || { echo "the stop left the server running"; fail=1; }
[ ! -f pid ] || { echo "the stop left its file"; fail=1; }
# A file whose server ended, its id now another process's (recorded with the start it had then).
sleep 30 &
other=$!
echo "$other 1" >pid
stop_server pid
sleep 0.2
kill -0 "$other" 2>/dev/null || { echo "the stop ended another process that has the recorded id"; fail=1; }
# A file of the old form (an id alone) ends nothing either.
echo "$other" >pid
stop_server pid
sleep 0.2
kill -0 "$other" 2>/dev/null || { echo "an id alone ended another process"; fail=1; }
[ "$fail" = 0 ] && echo "the stop ends its own server only"
exit $fail
