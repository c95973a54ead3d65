#!/usr/bin/env bash
# Builds the library, the example host and the simulated controller into
# build/, then runs the example host twice: against the library's demo
# controller, and against the simulated controller on a pseudo-terminal.
# Missing build tools are installed with apt-get when running as root.
set -euo pipefail
cd "$(dirname "$0")/.."

required=(cmake ninja-build gcc g++ libgtest-dev libgmock-dev)
need=()
for pkg in "${required[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "== installing: ${need[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "missing packages: ${need[*]} (run as root, or install them)" >&2
    exit 1
  fi
fi

echo "== building the library, the example host and the simulated controller"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target Zelvo64 zelvo_example zelvo_simctl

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
