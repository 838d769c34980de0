#!/usr/bin/env bash
# Builds the suite for the 64-bit target and runs every test under Wine; compile-checks the
# 32-bit target. Exits non-zero when anything fails. Prints the time of each stage at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
stages=()
t0=$(date +%s)
stage() { local now; now=$(date +%s); stages+=("$(printf '%-28s %5d s' "$1" $((now - t0)))"); t0=$now; }
report() { echo "== stage times"; printf '  %s\n' "${stages[@]}"; }

bash scripts/setup.sh
stage "set-up"
bash scripts/check-format.sh
stage "format check"
jobs=${KUVO_JOBS:-$(nproc)}
build=$root/build/x86_64

# Warnings are errors here (KUVO_WERROR), on both targets.
cmake --preset x86_64 -DKUVO_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
stage "64-bit build"

export KUVO_BUILD_DIR=$build
trap 'bash scripts/wine-run.sh --stop "$build"' EXIT
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" ${KUVO_CTEST_ARGS:-} || status=$?
stage "tests"

if [ "${KUVO_I686:-1}" = 1 ]; then
  echo "== 32-bit target: compile check"
  cmake --preset i686 -DKUVO_WERROR=ON >/dev/null
  cmake --build "$root/build/i686" -j "$jobs" >/dev/null || { echo "32-bit build failed"; cmake --build "$root/build/i686" -j 1 2>&1 | tail -40; exit 1; }
  echo "32-bit target builds"
  stage "32-bit compile check"
fi
report
exit $status
