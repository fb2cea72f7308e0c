#!/usr/bin/env bash
# Builds KUVO2 with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ (the "asan" preset) and runs every test there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan -j "$(( $(nproc) + 1 ))"
