#!/bin/sh
# Starts and stops the update check's loopback test server (update_server.py).
#   update-server.sh start <root>    returns once <root>/port names the listening port
#   update-server.sh stop <root>
set -eu
cmd=$1
root=$2
stop() {
  if [ -f "$root.pid" ]; then kill "$(cat "$root.pid")" 2>/dev/null || true; rm -f "$root.pid"; fi
}
stop
[ "$cmd" = stop ] && exit 0
rm -rf "$root"
mkdir -p "$root"
python3 -u "$(dirname "$0")/update_server.py" "$root" >"$root.log" 2>&1 &
echo $! >"$root.pid"
for _ in $(seq 100); do
  [ -f "$root/port" ] && exit 0
  sleep 0.05
done
echo "update server did not start"
cat "$root.log"
exit 1
