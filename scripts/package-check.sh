#!/usr/bin/env bash
# Builds the Debian package from the release preset (only what it
# installs) and checks it as Debian would: lintian must report no error and
# no warning.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package
cmake --preset release >/dev/null
cmake --build --preset release
cd build-release
rm -f kuvo2_*.deb
cpack -G DEB >/dev/null
lintian --fail-on error,warning kuvo2_*.deb
echo "package: $(ls kuvo2_*.deb), lintian: no error, no warning"
