#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are present:
# installs the missing ones when run as root, otherwise prints the one
# apt-get line that would. (samba and python3-impacket: the share tests
# start their own smbd on 127.0.0.1 and reach it as a network client; no
# system service is started or needed.)
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config libncurses-dev
          libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev python3 python3-dbfread python3-dbf
          dbview lintian samba python3-impacket libdbd-xbase-perl libxbase64-bin)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
