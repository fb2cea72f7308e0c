#!/usr/bin/env bash
# Regenerates the README's pictures (docs/*.svg) from the real program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
build/tests/kuvo2-pictures build/sample docs
