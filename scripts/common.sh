# Shared by the scripts in this folder (sourced, not run).
#
# Two rules a new user relies on:
#  - root is used for apt-get alone, and only when a package is missing: as
#    root directly, else through sudo, saying so first;
#  - whatever the scripts build belongs to the owner of the checkout, so a
#    run with sudo never leaves files that a later plain run cannot replace.

zelvo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# How scripts/test.sh and scripts/demo.sh configure build/: the same for
# both, so that the one reuses what the other built.  Unity builds make a
# whole build a fraction of the time (cmake/Unity.cmake).
zelvo_build_settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_WERROR=ON -DZELVO_UNITY_BUILD=ON)

zelvo_missing() {
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || echo "$pkg"
  done
}

# zelvo_apt_install PKG...: installs the packages, as root or through sudo.
zelvo_apt_install() {
  local runner=()
  if [ "$(id -u)" != 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "missing packages: $* (there is no sudo here: as root, run apt-get install $*)" >&2
      return 1
    fi
    echo "== installing $* with sudo apt-get (sudo may ask for your password)"
    runner=(sudo)
  else
    echo "== installing $* with apt-get"
  fi
  "${runner[@]}" apt-get update -qq &&
    "${runner[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null
}

# zelvo_need REQUIRED... [-- OPTIONAL... [-- WHAT-OPTIONAL-GIVES]]: installs
# what is missing.  Missing optional packages are installed along with
# required ones, or when running as root; otherwise they are only named.
zelvo_need() {
  local required=() optional=() gives=""
  while [ $# -gt 0 ] && [ "$1" != -- ]; do required+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do optional+=("$1"); shift; done
  [ $# -gt 0 ] && shift && gives="$*"
  local need want
  need=($(zelvo_missing "${required[@]}"))
  want=($(zelvo_missing "${optional[@]}"))
  if [ ${#need[@]} -gt 0 ] && ! zelvo_apt_install "${need[@]}"; then
    echo "could not install: ${need[*]}" >&2
    return 1
  fi
  if [ ${#want[@]} -gt 0 ]; then
    if [ ${#need[@]} -gt 0 ] || [ "$(id -u)" = 0 ]; then
      zelvo_apt_install "${want[@]}" || echo "note: ${want[*]} could not be installed${gives:+ ($gives)}"
    else
      echo "note: ${want[*]} not installed${gives:+ ($gives)}; sudo apt-get install ${want[*]} adds them"
    fi
  fi
}

# zelvo_as_owner "$0" "$@": run as root on a checkout that belongs to
# someone else (sudo, su), the rest of the script runs as that owner.
zelvo_as_owner() {
  [ "$(id -u)" = 0 ] || return 0
  local uid
  uid=$(stat -c %u "$zelvo_root")
  [ "$uid" != 0 ] || return 0
  local user
  user=$(stat -c %U "$zelvo_root")
  echo "== building as $user, the owner of $zelvo_root"
  exec runuser -u "$user" -- "$@"
}

# zelvo_check_writable DIR: a build folder left by an earlier root run
# cannot be reused; say how to remove it instead of failing half-way.
zelvo_check_writable() {
  local dir=$1 bad
  [ -e "$dir" ] || return 0
  bad=$(find "$dir" ! -user "$(id -u)" -print -quit 2>/dev/null)
  if [ -n "$bad" ]; then
    echo "$dir holds files of another user ($bad), left by an earlier run as root;" >&2
    echo "remove it once with: sudo rm -rf $dir" >&2
    return 1
  fi
}
