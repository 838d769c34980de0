#!/bin/sh
# Starts or stops the control tests' loopback server (server.py) over a root folder.
#   server.sh start <root>    returns once <root>/port names the port
#   server.sh stop <root>
set -eu
root=$2
. "$(cd "$(dirname "$0")/../../../../testing" && pwd)/loopback-http.sh"
stop_server "$root/pid"
[ "$1" = stop ] && exit 0
mkdir -p "$root"
rm -f "$root/port" "$root/requests.log"
python3 -u "$(dirname "$0")/server.py" "$root" >"$root/server.log" 2>&1 &
record_server $! "$root/pid"
for _ in $(seq 100); do
  [ -f "$root/port" ] && exit 0
  sleep 0.05
done
echo "server did not start"; cat "$root/server.log"; exit 1
