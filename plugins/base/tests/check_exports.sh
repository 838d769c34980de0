#!/bin/sh
# Checks with the platform's object tool that a plug-in library exports kvoGetObjectFactory
# alone, as ordinal 1.
objdump=$1 library=$2
dump=$("$objdump" -p "$library") || exit 1
names=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -E '^\s*\[ *[0-9]+\]')
count=$(printf '%s\n' "$names" | grep -c .)
if [ "$count" != 1 ] || ! printf '%s\n' "$names" | grep -q '\] kvoGetObjectFactory$'; then
  echo "exports of $library:"; printf '%s\n' "$names"; exit 1
fi
printf '%s\n' "$dump" | grep -q '\[   0\] +base\[   1\]' || { echo "kvoGetObjectFactory is not ordinal 1"; exit 1; }
echo "exports: kvoGetObjectFactory as ordinal 1"
