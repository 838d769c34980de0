#!/usr/bin/env bash
# Fails when a committed C or C++ source differs from .clang-format, or when code outside the
# result table (framework/object/Result.h) spells a result code as a raw 0x800xxxxx number
# instead of its name; names the files.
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

# Result codes by name: every C and C++ file, comments too, but for the table itself, the test
# code (tests/, testing/ and fuzz/ folders, where a raw number pins the value) and generated
# files (first line "Generated ... do not edit").
raw=$(git ls-files '*.c' '*.cpp' '*.h' '*.inc' | grep -vE '(^|/)(tests|testing|fuzz)/' |
  grep -vxF 'framework/object/Result.h' |
  while IFS= read -r f; do
    head -n 1 "$f" | grep -qE 'Generated .*do not edit' && continue
    grep -nHE '0[xX]800[0-9A-Fa-f]{5}([uU]|\b)' "$f" || true
  done)
if [ -n "$raw" ]; then
  echo "result codes: raw 0x800xxxxx numbers outside framework/object/Result.h (use the code's name, or add one there):"
  printf '%s\n' "$raw" | sed 's/^/  /'
  exit 1
fi
echo "result codes: every code outside the table is named"
