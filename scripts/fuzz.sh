#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/, replays
# the inputs that once failed (fuzz/regressions/<target>/), then fuzzes each
# target for a fixed time.
#   scripts/fuzz.sh                      every target, 60 s each
#   scripts/fuzz.sh --seconds 600 X ...  targets X ... (fuzz_X or X), 600 s each
#   scripts/fuzz.sh --budget 24          every target, 24 s in all (CI)
# The corpus grows in build-fuzz/corpus/<target>/ from run to run.  A failing
# input is kept as build-fuzz/crashes/<target>-crash-...; copy it into
# fuzz/regressions/<target>/ (every later run replays it) and write the test
# that shows the fault beside the code that had it.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$zelvo_root"

seconds=60
budget=""
wanted=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --budget) budget=$2; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    -*) echo "unknown option: $1 (scripts/fuzz.sh --help)" >&2; exit 2 ;;
    *) wanted+=("fuzz_${1#fuzz_}"); shift ;;
  esac
done

zelvo_need cmake ninja-build clang
zelvo_as_owner "$0" "$@"
zelvo_check_writable build-fuzz

targets=()
for src in fuzz/*.cpp; do
  name=fuzz_$(basename "$src" .cpp)
  if [ ${#wanted[@]} -eq 0 ] || [[ " ${wanted[*]} " == *" $name "* ]]; then targets+=("$name"); fi
done
[ ${#targets[@]} -gt 0 ] || { echo "no such fuzz target: ${wanted[*]}" >&2; exit 2; }
if [ -n "$budget" ]; then
  seconds=$((budget / ${#targets[@]}))
  [ "$seconds" -ge 1 ] || seconds=1
fi

echo "== building ${targets[*]} with clang into build-fuzz/"
mkdir -p build-fuzz
log=build-fuzz/build.log
if ! { CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DZELVO_BUILD_TESTS=OFF -DZELVO_BUILD_BENCH=OFF -DZELVO_WERROR=ON -DZELVO_UNITY_BUILD=ON &&
       cmake --build build-fuzz -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "the fuzz build failed (output above)" >&2
  exit 1
fi
rm -f "$log"

if [ -n "$(find fuzz/regressions -type f 2>/dev/null | head -1)" ]; then
  echo "== replaying fuzz/regressions/"
  if ! ctest --test-dir build-fuzz -L fuzz-regression --output-on-failure >build-fuzz/regressions.log 2>&1; then
    cat build-fuzz/regressions.log >&2
    exit 1
  fi
  grep -E "tests passed" build-fuzz/regressions.log
fi

failed=0
mkdir -p build-fuzz/crashes
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  mkdir -p "$corpus"
  out=build-fuzz/$t.log
  if build-fuzz/fuzz/$t "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
       -artifact_prefix="build-fuzz/crashes/$t-" -print_final_stats=1 >"$out" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out")
    echo "$t: ${runs:-?} inputs in ${seconds} s, no failure"
  else
    tail -40 "$out" >&2
    echo "$t FAILED: the input is in build-fuzz/crashes/ (see the top of this script)" >&2
    failed=$((failed + 1))
  fi
done
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
