#!/bin/sh
# Serves the plug-in tests' folder on loopback; the tests write the items they fetch into it.
#   http-server.sh start <root>   writes <root>/port once the server listens
#   http-server.sh stop <root>
set -eu
. "$(cd "$(dirname "$0")/../../../../testing" && pwd)/loopback-http.sh"
cmd=$1
root=$2
stop() {
  stop_server "$root/pid"
}
if [ "$cmd" = stop ]; then stop; exit 0; fi
[ -d "$root" ] && stop
rm -rf "$root"
mkdir -p "$root"
cd "$root"
serve_here server.log pid
echo "$port" >port
