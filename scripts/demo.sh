#!/usr/bin/env bash
# Builds the library, the example host and the simulated controller into
# build/ (nothing else), then runs the example host twice: against the
# library's demo controller, and against the simulated controller on a
# pseudo-terminal.  Missing build tools are installed with apt-get (through
# sudo when not root); what is built belongs to the owner of the checkout.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$zelvo_root"

case "${1:-}" in
  "") ;;
  -h|--help) sed -n '2,6p' "$0"; exit 0 ;;
  *) echo "unknown argument: $1 (scripts/demo.sh takes none)" >&2; exit 2 ;;
esac

zelvo_need cmake ninja-build gcc g++
zelvo_as_owner "$0" "$@"
zelvo_check_writable build

# A build/ that scripts/test.sh configured keeps its settings; a new one is
# configured without the tests when GoogleTest is not installed.
config=()
if [ ! -f build/CMakeCache.txt ]; then
  tests=ON
  [ -n "$(zelvo_missing libgtest-dev libgmock-dev)" ] && tests=OFF
  # The settings of scripts/test.sh, whose run then reuses this build.
  config=(-G Ninja "${zelvo_build_settings[@]}" -DZELVO_BUILD_TESTS=$tests)
fi
echo "== building the library, the example host and the simulated controller into build/"
[ -f build/build.ninja ] || echo "   (a minute or a few the first time; the output is shown in full only if it fails)"
log=$(mktemp)
# Ninja's count of steps done, on one line while it builds.
progress() {
  local line
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    [[ $line =~ ^\[([0-9]+/[0-9]+)\] ]] && [ -t 1 ] && printf '\r   %s' "${BASH_REMATCH[1]}"
  done
  [ -t 1 ] && printf '\r'
  return 0
}
if ! { cmake -S . -B build "${config[@]}" >"$log" 2>&1 &&
       cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target Zelvo64 zelvo_example zelvo_simctl 2>&1 |
         progress && [ "${PIPESTATUS[0]}" = 0 ]; }; then
  cat "$log" >&2
  rm -f "$log"
  echo "the build failed (output above)" >&2
  exit 1
fi
rm -f "$log"

echo
echo "== the example host against the demo controller (build/examples/zelvo_example)"
build/examples/zelvo_example

echo
echo "== starting the simulated controller (build/tools/zelvo_simctl)"
out=$(mktemp)
build/tools/zelvo_simctl --speed 1000 >"$out" &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -f "$out"' EXIT
# It prints the terminal it serves as its first line.
pty=""
for _ in $(seq 100); do
  pty=$(head -n 1 "$out")
  [ -n "$pty" ] && break
  kill -0 "$sim" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$pty" ]; then
  echo "the simulated controller did not start" >&2
  exit 1
fi
echo "   it serves $pty"

echo
echo "== the example host against the simulated controller on $pty"
build/examples/zelvo_example "$pty"

cat <<NEXT

== what to try next
  your own host:       include include/Zelvo64.h and link build/libZelvo64.so, as
                       examples/zelvo_example.c does (examples/zelvo_example.py: the same from Python);
                       or install it: cmake --install build --prefix ~/.local
                       (what the demo built; the log viewer once built: README, Installing)
  a real controller:   build/examples/zelvo_example /dev/ttyUSB0   (README: Troubleshooting)
  the simulator:       build/tools/zelvo_simctl   prints its port; then, in another terminal,
                       build/examples/zelvo_example /dev/pts/N   (zelvo_simctl --help: its faults)
  the reference:       docs/Zelvo64-Reference.md, every function with its parameters and results
  the tests:           scripts/test.sh
NEXT
