#!/usr/bin/env bash
# Builds the library and its tests into build/ and runs every test with CTest.
#   scripts/test.sh                                plain build, all tests, and the
#                                                  32-bit library in build/build32
#   scripts/test.sh --sanitize=address,undefined   all tests under ASan + UBSan (build-asan-ubsan/)
#   scripts/test.sh --sanitize=thread              the threaded suites under TSan (build-tsan/)
#   --build-only / --test-only                     only build, or only run what was built
# Missing packages are installed with apt-get (through sudo when not root);
# what is built belongs to the owner of the checkout, also under sudo.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$zelvo_root"

sanitize=""
build_step=1
test_step=1
for arg in "$@"; do
  case "$arg" in
    --sanitize=*) sanitize="${arg#--sanitize=}" ;;
    --build-only) test_step=0 ;;
    --test-only) build_step=0 ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) echo "unknown argument: $arg (scripts/test.sh --help lists the options)" >&2; exit 2 ;;
  esac
done

# Required to build and test.  Optional: Google Benchmark (bench/), FLTK and
# Xvfb (the drawn-window tests), clang (the fuzz targets), pkg-config (the
# installed-package consumer test), python3 (the Python example).
# On x86-64 the 32-bit library libZelvo4X.so is built and tested too, with
# g++-multilib (its GoogleTest from libgtest-dev's sources), and its suites
# under qemu-user where the kernel runs no 32-bit programs.
multilib=()
[ "$(dpkg --print-architecture 2>/dev/null)" = amd64 ] && multilib=(g++-multilib)
zelvo_need cmake ninja-build g++ libgtest-dev libgmock-dev "${multilib[@]}" \
  -- libbenchmark-dev libfltk1.3-dev xvfb clang pkg-config python3 \
  -- the benchmarks, drawn-window tests, fuzz runs, pkg-config or Python checks are skipped
# A kernel built without 32-bit support runs the 32-bit suites under the
# user-mode emulator (its dynamic loader is the cheapest 32-bit program).
if [ ${#multilib[@]} -gt 0 ] && [ -x /lib32/ld-linux.so.2 ] && ! /lib32/ld-linux.so.2 --version >/dev/null 2>&1; then
  zelvo_need qemu-user
fi
zelvo_as_owner "$0" "$@"

jobs=$(nproc 2>/dev/null || echo 2)
build=build
label_args=()
targets=()
case "$sanitize" in
  "") ;;
  thread) build=build-tsan; label_args=(-L threads); targets=(--target zelvo_thread_suites) ;;
  *) build=build-$(echo "$sanitize" | tr ',' '-' | sed 's/address/asan/;s/undefined/ubsan/') ;;
esac
zelvo_check_writable "$build"

if [ "$build_step" = 1 ]; then
  # The same settings as scripts/demo.sh gives build/, so that neither
  # rebuilds what the other built.
  cmake -S . -B "$build" -G Ninja "${zelvo_build_settings[@]}" \
    -DZELVO_SANITIZE="$sanitize" -DZELVO_BUILD_TESTS=ON \
    -DZELVO_BUILD_BENCH=$([ -z "$sanitize" ] && echo ON || echo OFF) >/dev/null
  cmake --build "$build" -j "$jobs" "${targets[@]}"
fi
[ "$test_step" = 1 ] || exit 0

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
runner=()
# ThreadSanitizer cannot map its shadow memory with the high address-space
# randomisation of newer kernels; run its tests with randomisation off.
if [ "$sanitize" = thread ] && command -v setarch >/dev/null; then
  runner=(setarch "$(uname -m)" -R)
fi
# Most tests wait on their peers (a simulated controller, a pseudo-terminal,
# a timer) rather than compute: twice as many at a time as there are cores.
# Those labelled "waits" wait seconds each on controllers slow or silent by
# design and barely use a processor: they run beside the rest, more at a
# time, and their output follows.
# The suites are listed once before the two start: each lists a suite it
# finds unlisted, and two at once would list it twice.
"${runner[@]}" ctest --test-dir "$build" -N >/dev/null
waits_log=$(mktemp)
"${runner[@]}" ctest --test-dir "$build" --output-on-failure -j $((jobs * 4)) "${label_args[@]}" -L waits \
  >"$waits_log" 2>&1 &
waits=$!
status=0
"${runner[@]}" ctest --test-dir "$build" --output-on-failure -j $((jobs * 2)) "${label_args[@]}" -LE waits || status=1
wait "$waits" || status=1
cat "$waits_log"
rm -f "$waits_log"
exit "$status"
