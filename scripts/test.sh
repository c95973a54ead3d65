#!/usr/bin/env bash
# Builds the library and its tests into build/ and runs every test with CTest.
#   scripts/test.sh                          plain build, all tests
#   scripts/test.sh --sanitize=address,undefined   all tests under ASan + UBSan (build-asan/)
#   scripts/test.sh --sanitize=thread        the threaded suites under TSan (build-tsan/)
# Missing build tools are installed with apt-get when running as root.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
for arg in "$@"; do
  case "$arg" in
    --sanitize=*) sanitize="${arg#--sanitize=}" ;;
    -h|--help) sed -n '2,6p' "$0"; exit 0 ;;
    *) echo "unknown argument: $arg" >&2; exit 2 ;;
  esac
done

# Required to build and test; Google Benchmark, FLTK and Xvfb are optional
# (bench/ and the drawn-window tests are skipped without them) but installed
# along when we may.
required=(cmake ninja-build g++ libgtest-dev libgmock-dev)
optional=(libbenchmark-dev libfltk1.3-dev xvfb)
missing() {
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || echo "$pkg"
  done
}
need=($(missing "${required[@]}"))
want=($(missing "${optional[@]}"))
if [ "$(id -u)" = 0 ] && [ $((${#need[@]} + ${#want[@]})) -gt 0 ]; then
  echo "installing: ${need[*]} ${want[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" "${want[@]}" >/dev/null
elif [ ${#need[@]} -gt 0 ]; then
  echo "missing packages: ${need[*]} (run as root, or install them)" >&2
  exit 1
fi

jobs=$(nproc 2>/dev/null || echo 2)
build=build
label_args=()
targets=()
case "$sanitize" in
  "") ;;
  thread) build=build-tsan; label_args=(-L threads); targets=(--target zelvo_thread_suites) ;;
  *) build=build-$(echo "$sanitize" | tr ',' '-' | sed 's/address/asan/;s/undefined/ubsan/') ;;
esac

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELVO_WERROR=ON -DZELVO_SANITIZE="$sanitize" \
  -DZELVO_BUILD_BENCH=$([ -z "$sanitize" ] && echo ON || echo OFF) >/dev/null
cmake --build "$build" -j "$jobs" "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
runner=()
# ThreadSanitizer cannot map its shadow memory with the high address-space
# randomisation of newer kernels; run its tests with randomisation off.
if [ "$sanitize" = thread ] && command -v setarch >/dev/null; then
  runner=(setarch "$(uname -m)" -R)
fi
"${runner[@]}" ctest --test-dir "$build" --output-on-failure -j "$jobs" "${label_args[@]}"
