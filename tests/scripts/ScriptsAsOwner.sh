#!/usr/bin/env bash
# The README's commands after a run as root: scripts/demo.sh run by root on
# a checkout of another user leaves no file of root's, the owner's plain run
# after it works, the install right after it works for the owner, and a
# build folder that root did leave is named with the command that removes it.  Needs root for a throwaway user; skipped (77)
# otherwise.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)

if [ "$(id -u)" != 0 ]; then
  echo "skipped: needs root to create a throwaway user"
  exit 77
fi
for tool in useradd userdel runuser git tar; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done

user=zelvo-scripts-$$
tmp=$(mktemp -d)
cleanup() {
  userdel "$user" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
useradd --home-dir "$tmp/home" --no-create-home --shell /bin/bash "$user"
mkdir "$tmp/home" "$tmp/src"
# The checkout as it is, without build folders.
git -C "$src" ls-files -z --cached --others --exclude-standard |
  (cd "$src" && tar --null -T - -cf - 2>/dev/null) | tar -xf - -C "$tmp/src"
chown -R "$user:$user" "$tmp"

fail() { echo "FAIL: $*" >&2; exit 1; }

# What is checked is who owns what and that the README's commands work, not
# the code: the throwaway build compiles without optimisation (a third less
# processor time), given to demo.sh's first configure through the
# environment, so that demo.sh still configures build/ itself.
cat >"$tmp/unoptimised.cmake" <<'FLAGS'
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O0 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O0 -DNDEBUG" CACHE STRING "")
FLAGS
chown "$user:$user" "$tmp/unoptimised.cmake"
export CMAKE_TOOLCHAIN_FILE=$tmp/unoptimised.cmake

echo "== scripts/demo.sh as root on $user's checkout"
timeout 1200 "$tmp/src/scripts/demo.sh" >"$tmp/root.log" 2>&1 || { cat "$tmp/root.log"; fail "demo as root"; }
grep -q "building as $user" "$tmp/root.log" || { cat "$tmp/root.log"; fail "the build did not run as the owner"; }
grep -q "what to try next" "$tmp/root.log" || { cat "$tmp/root.log"; fail "no next steps"; }
left=$(find "$tmp/src" ! -user "$user" | head -5)
[ -z "$left" ] || fail "files not owned by $user after the root run: $left"

echo "== scripts/demo.sh as $user after it"
timeout 600 runuser -u "$user" -- "$tmp/src/scripts/demo.sh" >"$tmp/user.log" 2>&1 ||
  { cat "$tmp/user.log"; fail "demo as the owner after the root run"; }
grep -q "ZVX_FreeZVID .*-> 0" "$tmp/user.log" || { cat "$tmp/user.log"; fail "the example did not run"; }

echo "== cmake --install right after the demo, as $user, into a prefix in the home folder"
# The README's next step: whatever the demo did not build is left out, the
# rest is installed and usable.
runuser -u "$user" -- env HOME="$tmp/home" cmake --install "$tmp/src/build" --prefix "$tmp/home/zprefix" \
  >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "install after the demo"; }
for f in lib/libZelvo64.so include/Zelvo4/Zelvo64.h include/Zelvo4/Zelvo64Errors.def bin/zelvo_simctl \
  lib/pkgconfig/zelvo4.pc; do
  [ -e "$tmp/home/zprefix/$f" ] || { cat "$tmp/install.log"; fail "$f not installed after the demo"; }
done

echo "== a build folder left by root is named, with its remedy"
touch "$tmp/src/build/left-by-root"
chown root:root "$tmp/src/build/left-by-root"
if runuser -u "$user" -- "$tmp/src/scripts/demo.sh" >"$tmp/left.log" 2>&1; then
  fail "the run went on over a file of root's"
fi
grep -q "sudo rm -rf build" "$tmp/left.log" || { cat "$tmp/left.log"; fail "no remedy named"; }
echo "scripts: 4 passed, 0 failed"
