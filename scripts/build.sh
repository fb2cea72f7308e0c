#!/usr/bin/env bash
# Configures and builds KUVO2 in build/ (the "dev" preset: tests,
# benchmarks, warnings as errors).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev
