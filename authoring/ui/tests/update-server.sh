#!/bin/sh
# Starts and stops the main window tests' loopback server of update descriptions: it serves the
# folder <root>, into which the tests write swupdatewin.xml as each check needs it.
#   update-server.sh start <root>    returns once <root>/port names the listening port
#   update-server.sh stop <root>
set -eu
cmd=$1
KUVO_SOURCE=$(cd "$(dirname "$0")/../../.." && pwd)
root=$2
. "$KUVO_SOURCE/testing/loopback-http.sh"
stop_server "$root.pid"
[ "$cmd" = stop ] && exit 0
rm -rf "$root"
mkdir -p "$root"
cd "$root"
serve_here "$root.log" "$root.pid"
echo "$port" >"$root/port"
