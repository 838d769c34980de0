# Sourced by the test servers' scripts (sh): serve_here LOG PIDFILE starts python's http.server on
# a free loopback port over the current folder, writes its process id to PIDFILE and sets $port
# and $base once it listens; it ends the script when the server does not start.
serve_here() {
  python3 -u -m http.server --bind 127.0.0.1 0 >"$1" 2>&1 &
  echo $! >"$2"
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/.* port \([0-9][0-9]*\).*/\1/p' "$1" | head -n1)
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "server did not start"; cat "$1"; exit 1; }
  base="http://127.0.0.1:$port"
}
