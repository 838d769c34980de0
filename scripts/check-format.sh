#!/usr/bin/env bash
# Fails when a committed C or C++ source differs from .clang-format; names the files.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=$(git ls-files -z '*.c' '*.cpp' '*.h' |
  xargs -0 -n 16 -P "$(nproc)" sh -c 'for f; do clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done' sh)
if [ -n "$bad" ]; then
  echo "format: $(printf '%s\n' "$bad" | wc -l) file(s) differ from .clang-format (run clang-format -i on them):"
  printf '%s\n' "$bad" | sed 's/^/  /'
  exit 1
fi
echo "format: every source matches .clang-format"
