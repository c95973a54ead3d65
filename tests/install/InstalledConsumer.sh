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

echo "== the Python example copied out of the checkout, against the installed library"
if command -v python3 >/dev/null; then
  cp "$here/../../examples/zelvo_example.py" "$tmp/zelvo_example.py"
  # A library it cannot load: what to do, no traceback.
  if python3 "$tmp/zelvo_example.py" --lib "$tmp/nowhere/libZelvo64.so" >"$tmp/py.log" 2>&1; then
    fail "the Python example ran without finding the library"
  fi
  grep -q -- "--lib" "$tmp/py.log" && ! grep -q Traceback "$tmp/py.log" || { cat "$tmp/py.log"; fail "Python example: no advice"; }
  # With it: the meanings come from the table installed beside the library.
  LD_LIBRARY_PATH=$libdir python3 "$tmp/zelvo_example.py" >"$tmp/py.log" 2>&1 || { cat "$tmp/py.log"; fail "Python example run"; }
  grep -q "GetPos (disconnected) *-> 4006 ZVX_ERR_NotConnected: not connected" "$tmp/py.log" ||
    { cat "$tmp/py.log"; fail "Python example: no meaning from the installed table"; }
  passed=$((passed + 1))
else
  echo "python3 is not installed: the Python example is skipped"
fi

echo "== consumer through pkg-config zelvo4"
if ! command -v pkg-config >/dev/null; then
  echo "pkg-config is not installed: the pkg-config consumer is skipped"
  echo "install: $passed passed, 0 failed, 1 skipped"
  exit 0
fi
export PKG_CONFIG_PATH=$libdir/pkgconfig
flags=$(pkg-config --cflags --libs zelvo4) || fail "pkg-config zelvo4"
# The README's command for a prefix the loader does not search: the rpath
# from the .pc file's libdir, so the program starts without LD_LIBRARY_PATH.
rpath=$(pkg-config --variable=libdir zelvo4) || fail "pkg-config --variable=libdir zelvo4"
[ "$(cd "$rpath" && pwd -P)" = "$(cd "$libdir" && pwd -P)" ] || fail "libdir '$rpath' is not $libdir"
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Wextra -Werror -o "$tmp/pc-consumer" "$here/consumer/consumer.c" $flags -Wl,-rpath,"$rpath" ||
  fail "pkg-config build"
env -u LD_LIBRARY_PATH "$tmp/pc-consumer" || fail "pkg-config consumer run"
passed=$((passed + 1))

echo "== the header's version is the SONAME's"
printf '#include "Zelvo64.h"\n#include <stdio.h>\nint main(void) { printf("%%d.%%d.%%d\\n", ZVX_VERSION_MAJOR, ZVX_VERSION_MINOR, ZVX_VERSION_PATCH); return 0; }\n' >"$tmp/version.c"
# shellcheck disable=SC2086
"$cc" -std=c11 -o "$tmp/version" "$tmp/version.c" $(pkg-config --cflags zelvo4) || fail "version build"
version=$("$tmp/version")
[ "libZelvo64.so.${version%%.*}" = "$soname" ] || fail "header version $version, SONAME $soname"
[ -e "$libdir/libZelvo64.so.$version" ] || fail "header version $version, but no libZelvo64.so.$version installed"
passed=$((passed + 1))
echo "install: $passed passed, 0 failed"
