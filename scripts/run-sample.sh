#!/usr/bin/env bash
# Builds KUVO2 and opens the bundled sample table with it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
cd samples
exec ../build/src/app/kuvo2 "$@"
