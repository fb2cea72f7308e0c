#!/usr/bin/env bash
# The long reliability runs (the test suite runs short versions of each):
#   fuzzing    every target for FUZZ_SECONDS (default 600)
#   crashes    KUVO2_KILLS (default 200) random SIGKILLs during edits
#   editors    two processes with KUVO2_EDITOR_OPS (default 1500) operations each
#   soak       KUVO2_SOAK_KEYS (default 100000) random keys in the browse
#   edit soak  KUVO2_EDIT_SOAK_SESSIONS (default 20000) random edits, each checked
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
export KUVO2_KILLS=${KUVO2_KILLS:-200} KUVO2_EDITOR_OPS=${KUVO2_EDITOR_OPS:-1500} KUVO2_SOAK_KEYS=${KUVO2_SOAK_KEYS:-100000}
export KUVO2_EDIT_SOAK_SESSIONS=${KUVO2_EDIT_SOAK_SESSIONS:-20000}
build/tests/reliability_tests
build/tests/browse_tests --gtest_filter='Soak.*:EditSoak.*'
scripts/fuzz.sh "${FUZZ_SECONDS:-600}"
