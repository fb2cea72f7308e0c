#!/usr/bin/env bash
# Builds KUVO2 and opens the bundled sample table in the order of its index.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
cd build/sample
exec ../src/app/kuvo2 CLIENTS.DBF CLIENTS.NTX "$@"
