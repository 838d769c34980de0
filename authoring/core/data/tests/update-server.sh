#!/bin/sh
# Starts and stops the update check's loopback test server (update_server.py).
#   update-server.sh start <root>    returns once <root>/port names the listening port
#   update-server.sh stop <root>
set -eu
cmd=$1
root=$2
. "$(cd "$(dirname "$0")/../../../../testing" && pwd)/loopback-http.sh"
stop_server "$root.pid"
[ "$cmd" = stop ] && exit 0
rm -rf "$root"
mkdir -p "$root"
python3 -u "$(dirname "$0")/update_server.py" "$root" >"$root.log" 2>&1 &
record_server $! "$root.pid"
for _ in $(seq 100); do
  [ -f "$root/port" ] && exit 0
  sleep 0.05
done
echo "update server did not start"
cat "$root.log"
exit 1
