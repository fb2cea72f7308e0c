#!/usr/bin/env bash
# Configures and builds KUVO2 in build/ (warnings are errors).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DKUVO2_WERROR=ON >/dev/null
cmake --build build
