#!/usr/bin/env bash
# Both examples against a port that does not exist and a port the user may
# not open: each must print the system's reason from the protocol and point
# to the README.  Root may open any file, so as root the second case runs as
# the user nobody.
#   ConnectReasons.sh C-EXAMPLE LIBRARY [PYTHON3]
set -uo pipefail
example=$1
lib=$2
python=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
fail() { echo "FAIL: $*" >&2; exit 1; }

as_user=()
if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null || { echo "skipped: setpriv is missing to run as another user"; exit 77; }
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  "${as_user[@]}" test -x "$example" -a -r "$lib" ||
    { echo "skipped: nobody cannot reach $example and $lib"; exit 77; }
fi

# A port the user may not open: a file without any permission.
: >"$tmp/locked-port"
chmod 000 "$tmp/locked-port"

# One case: NAME PORT REASON COMMAND...; the command gets the port last and
# must end with 1, printing the code with its meaning, the protocol's error
# line, the system's reason for the port and the pointer to the README.
run_case() {
  local name=$1 port=$2 reason=$3
  shift 3
  "$@" "$port" >"$tmp/out" 2>&1
  local rc=$?
  local out
  out=$(cat "$tmp/out")
  [ $rc = 1 ] || fail "$name: the example ended with $rc, not 1: $out"
  grep -q "ZVX_ConnectEx .*-> 4005 ZVX_ERR_IfaceStart: the connect failed" <<<"$out" ||
    fail "$name: no 4005 with its meaning: $out"
  grep -q "Error opening com port" <<<"$out" || fail "$name: no protocol line of the error: $out"
  grep -qF "$port: $reason" <<<"$out" || fail "$name: no system reason '$reason' for $port: $out"
  grep -q "README.md, Troubleshooting" <<<"$out" || fail "$name: no pointer to the README: $out"
  echo "ok: $name"
}

run_case "C example, missing port" "$tmp/no-such-port" "No such file or directory" "$example"
run_case "C example, port it may not open" "$tmp/locked-port" "Permission denied" "${as_user[@]}" "$example"
[ -n "$python" ] || exit 0
py=("$python" "$here/zelvo_example.py" --lib "$lib")
run_case "Python example, missing port" "$tmp/no-such-port" "No such file or directory" "${py[@]}"
# The interpreter root uses may live where nobody cannot reach it.
if [ ${#as_user[@]} -gt 0 ] && ! "${as_user[@]}" "$python" -c "" 2>/dev/null; then
  python=/usr/bin/python3
  "${as_user[@]}" "$python" -c "" 2>/dev/null || { echo "skipped: Python as nobody (no interpreter it may run)"; exit 0; }
  py[0]=$python
fi
run_case "Python example, port it may not open" "$tmp/locked-port" "Permission denied" "${as_user[@]}" "${py[@]}"
