# Sourced by the test servers' scripts (sh): serve_here LOG PIDFILE starts python's http.server on
# a free loopback port over the current folder, records it in PIDFILE and sets $port and $base
# once it listens; it ends the script when the server does not start. record_server PID PIDFILE
# records a server started otherwise, stop_server PIDFILE ends a recorded one.

# A process's start (clock ticks after boot, the 22nd field of its stat line; its name, the second,
# may hold spaces). An id alone names whichever process has it now: ids come round again within
# minutes on a busy machine, and a file left by a server that has ended since (a run stopped
# half-way) would have its stop end another program, a test's Wine process for one.
process_start() { sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f20; }
record_server() { echo "$1 $(process_start "$1")" >"$2"; }
stop_server() {
  [ -f "$1" ] || return 0
  # shellcheck disable=SC2046
  set -- "$1" $(cat "$1")
  if [ -n "${3:-}" ] && [ "$(process_start "$2")" = "$3" ]; then kill "$2" 2>/dev/null || true; fi
  rm -f "$1"
}

serve_here() {
  python3 -u -m http.server --bind 127.0.0.1 0 >"$1" 2>&1 &
  record_server $! "$2"
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/.* port \([0-9][0-9]*\).*/\1/p' "$1" | head -n1)
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || { echo "server did not start"; cat "$1"; exit 1; }
  base="http://127.0.0.1:$port"
}
