#!/bin/sh
# Compiler launcher: every build tree of every checkout on this machine shares one compiler cache
# outside the checkout, so a second clone (or CI on the same machine) compiles only what changed.
# Paths below the checkout are hashed relative to it, and the build folder is left out of the
# hash, so two checkouts of the same sources hit the same entries.
root=$(cd "$(dirname "$0")/.." && pwd)
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kuvo-ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# The test programs share a precompiled header: ccache hashes it, the macros and times aside.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
exec ccache "$@"
