#!/usr/bin/env bash
# Builds KUVO2 and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
cd build
# One job more than there are cores: the pseudo-terminal tests, which run
# one at a time, mostly wait for the program's real-time tones and pauses.
ctest --output-on-failure -j "$(( $(nproc) + 1 ))"
