#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds a small consumer
# project against what was installed, through the CMake package and through
# pkg-config; each consumer must connect, move and read back.
#   InstalledConsumer.sh BUILD-DIR C-COMPILER
set -euo pipefail
build=$1
cc=$2
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install"; }
libdir=$(dirname "$(find "$prefix" -name 'libZelvo64.so' | head -1)")
[ -n "$libdir" ] || fail "no libZelvo64.so installed"

echo "== what was installed"
[ -L "$libdir/libZelvo64.so" ] || fail "libZelvo64.so is not the link to the versioned file"
soname=$(readelf -d "$libdir/libZelvo64.so" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
[[ "$soname" =~ ^libZelvo64\.so\.[0-9]+$ ]] || fail "SONAME '$soname' has no version"
[ -e "$libdir/$soname" ] || fail "$soname is not installed"
for f in Zelvo64.h Zelvo64Exports.def Zelvo64Errors.def Zelvo64Interfaces.def Zelvo64Units.def; do
  [ -f "$prefix/include/Zelvo4/$f" ] || fail "include/Zelvo4/$f missing"
done
for p in zelvo_simctl ZVLogView zvlogsend; do [ -x "$prefix/bin/$p" ] || fail "bin/$p missing"; done
passed=1

echo "== consumer through find_package(Zelvo4)"
cmake -S "$here/consumer" -B "$tmp/cmake-consumer" -G Ninja -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log"; fail "configure"; }
cmake --build "$tmp/cmake-consumer" >"$tmp/build.log" 2>&1 || { cat "$tmp/build.log"; fail "build"; }
readelf -d "$tmp/cmake-consumer/consumer" | grep -q "Shared library: \[$soname\]" || fail "consumer does not need $soname"
"$tmp/cmake-consumer/consumer" || fail "CMake consumer run"
passed=$((passed + 1))

echo "== consumer through pkg-config zelvo4"
if ! command -v pkg-config >/dev/null; then
  echo "pkg-config is not installed: the pkg-config consumer is skipped"
  echo "install: $passed passed, 0 failed, 1 skipped"
  exit 0
fi
export PKG_CONFIG_PATH=$libdir/pkgconfig
flags=$(pkg-config --cflags --libs zelvo4) || fail "pkg-config zelvo4"
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Wextra -Werror -o "$tmp/pc-consumer" "$here/consumer/consumer.c" $flags || fail "pkg-config build"
LD_LIBRARY_PATH=$libdir "$tmp/pc-consumer" || fail "pkg-config consumer run"
passed=$((passed + 1))
echo "install: $passed passed, 0 failed"
