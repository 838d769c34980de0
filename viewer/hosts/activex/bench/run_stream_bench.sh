#!/bin/sh
# Runs the control's stream benchmark against the tests' loopback server.
#   viewer/hosts/activex/bench/run_stream_bench.sh [build tree] [megabytes]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../../.." && pwd)
build=$(cd "${1:-$repo/build/x86_64}" && pwd)
root=$build/bench/activex_http
sh "$here/../tests/server.sh" start "$root"
trap 'sh "$here/../tests/server.sh" stop "$root"' EXIT
port=$(cat "$root/port")
windows_root="Z:$(printf '%s' "$root" | tr / '\\')"
KUVO_BUILD_DIR=$build "$repo/scripts/wine-run.sh" "$build/bench/activex_stream_bench.exe" "$windows_root" \
  "http://127.0.0.1:$port" "${2:-20}"
