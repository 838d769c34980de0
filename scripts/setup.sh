#!/usr/bin/env bash
# Installs what building and testing the suite needs on a fresh Debian 12 machine and builds the
# target libraries that are not committed (libjpeg). Safe to run again: every step checks first.
set -euo pipefail

need=()
have() { command -v "$1" >/dev/null 2>&1; }
have x86_64-w64-mingw32-g++-posix || need+=(mingw-w64 g++-mingw-w64-x86-64 g++-mingw-w64-i686)
have i686-w64-mingw32-g++-posix || need+=(g++-mingw-w64-i686)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
have Xvfb || need+=(xvfb)
# ImageMagick: the machine may carry a stand-in 'convert'; 'identify' comes only with the real one.
have identify || need+=(imagemagick)
have djpeg || need+=(libjpeg-turbo-progs)
have gcab || need+=(gcab)
have ffmpeg || need+=(ffmpeg)
have nasm || need+=(nasm)
# widl compiles the ActiveX control's type library.
have x86_64-w64-mingw32-widl || need+=(mingw-w64-tools)
# A real photographic panorama for the stitcher tests (the Grossmugl landscape of the planetarium
# data package).
[ -f /usr/share/stellarium/landscapes/grossmugl/grossmugl_leeberg_crop11.25_2048.png ] || need+=(stellarium-data)
have cmake || need+=(cmake)
have ninja || need+=(ninja-build)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
have python3 || need+=(python3)
# 'apt-get source' unpacks with dpkg-source.
have dpkg-source || need+=(dpkg-dev)
have clang-format || need+=(clang-format)
have ccache || need+=(ccache)
# ss: the Wine runner finds the X server of a test's own display by its socket.
have ss || need+=(iproute2)
# xdotool: the main road test clicks and types on the X display as a user does.
have xdotool || need+=(xdotool)
# Node.js and npm: the Khronos glTF validator checks the w3d writer's files.
have node || need+=(nodejs)
have npm || need+=(npm)

SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo
# Two set-ups on one machine (a build tree and a clean clone) take turns at the package lock.
apt_get() { $SUDO apt-get -o DPkg::Lock::Timeout=900 "$@"; }
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

# libjpeg (6b API) for the target, from Debian's source package; built once per machine into a
# cache below the build tree's parent and reused by every build tree.
root=$(cd "$(dirname "$0")/.." && pwd)
deps=${KUVO_DEPS:-$root/build/_deps}
mkdir -p "$deps"
build_jpeg() {
  local arch=$1 triple=$2
  local prefix=$deps/libjpeg-$arch
  [ -f "$prefix/lib/libjpeg.a" ] && return 0
  local src
  src=$(ls -d "$deps"/src/libjpeg-turbo-*/ 2>/dev/null | head -n 1 || true)
  if [ -z "$src" ]; then
    if ! ls /etc/apt/sources.list.d/*src* >/dev/null 2>&1 && ! grep -rqs 'deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
      echo "setup: adding /etc/apt/sources.list.d/debian-src.sources (the deb-src twin of debian.sources), for the libjpeg-turbo source package"
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
      apt_get update -qq
    fi
    mkdir -p "$deps/src"
    (cd "$deps/src" && apt-get source -qq libjpeg-turbo >/dev/null 2>&1)
    src=$(ls -d "$deps"/src/libjpeg-turbo-*/ | head -n 1)
  fi
  local simd=ON
  [ "$arch" = i686 ] && simd=OFF
  cmake -S "$src" -B "$deps/libjpeg-build-$arch" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=$simd -DCMAKE_POSITION_INDEPENDENT_CODE=ON >/dev/null
  cmake --build "$deps/libjpeg-build-$arch" --target jpeg-static >/dev/null
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$deps/libjpeg-build-$arch/libjpeg.a" "$prefix/lib/"
  cp "$src"/jpeglib.h "$src"/jmorecfg.h "$src"/jerror.h "$deps/libjpeg-build-$arch/jconfig.h" "$prefix/include/"
}
# The Khronos glTF validator (npm package gltf-validator, a fixed version), once per machine into
# the dependencies folder, where the exporter tests' CMake entry looks for it.
gltf_validator=2.0.0-dev.3.10
if [ "$(node -p "require('$deps/gltf-validator/node_modules/gltf-validator/package.json').version" 2>/dev/null)" != "$gltf_validator" ]; then
  echo "setup: installing gltf-validator $gltf_validator into $deps/gltf-validator"
  mkdir -p "$deps/gltf-validator"
  npm install --prefix "$deps/gltf-validator" --no-audit --no-fund --no-save --loglevel=error \
    "gltf-validator@$gltf_validator" >/dev/null
fi

build_jpeg x86_64 x86_64-w64-mingw32
if [ "${KUVO_I686:-1}" = 1 ]; then build_jpeg i686 i686-w64-mingw32; fi
echo "setup: ready"
