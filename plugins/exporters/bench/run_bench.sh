#!/bin/sh
# Each exporter at 100 % and 50 % of a 2048 x 4096 sphere, one process per case.
#   run_bench.sh <source dir> <program>
set -eu
source=$1
program=$2
for library in cube_strip_exporter equirect_exporter qtcubic_exporter w3d_exporter thumbnail_exporter \
               bubble_exporter kvo_exporter proof_exporter; do
  for percent in 100 50; do
    KUVO_EXPORTER_BENCH="$library $percent" WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" sh "$source/scripts/wine-run.sh" "$program" 2>&1 | grep BENCH || true
  done
done
