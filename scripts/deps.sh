#!/usr/bin/env bash
# Makes sure the Debian packages a job needs are present: installs the
# missing ones when run as root (apt's own progress shown), otherwise
# prints the one apt-get line that would. The job is the first argument:
#   programs  building the programs and the sample (scripts/run-sample.sh)
#   package   that, and lintian for the Debian package (scripts/package-check.sh)
#   all       everything the tests and benchmarks need too (the default)
# (samba and python3-impacket: the share tests start their own smbd on
# 127.0.0.1 and reach it as a network client; no system service is started
# or needed.)
set -euo pipefail

programs=(build-essential cmake ninja-build pkg-config libncurses-dev)
extra=()
case "${1:-all}" in
  programs) packages=("${programs[@]}"); extra=(--no-install-recommends) ;;
  package) packages=("${programs[@]}" lintian); extra=(--no-install-recommends) ;;
  all) packages=("${programs[@]}" libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev python3 python3-dbfread
                 python3-dbf dbview lintian samba python3-impacket libdbd-xbase-perl libxbase64-bin) ;;
  *) echo "usage: scripts/deps.sh [programs|package|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing ${#missing[@]} Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y "${extra[@]}" "${missing[@]}"
else
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
