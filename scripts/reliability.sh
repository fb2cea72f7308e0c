#!/usr/bin/env bash
# The long reliability runs (the test suite runs short versions of each):
#   fuzzing    every target for FUZZ_SECONDS (default 600)
#   crashes    KUVO2_KILLS (default 1000) random SIGKILLs during edits, appends
#              and key changes: table and index must agree after every one
#   editors    two processes with KUVO2_EDITOR_OPS (default 1500) operations each
#   soak       KUVO2_SOAK_KEYS (default 100000) random keys in the browse
#   edit soak  KUVO2_EDIT_SOAK_SESSIONS (default 20000) random edits, each checked
#   churn      KUVO2_CHURN_CHANGES (default 100000) key changes on a 10,000-key
#              index, whose file must stay within 1.5 times a fresh build
#   shared use three writers (KUVO2_SHARED_OPS each, default 20000), a reader,
#              backups and checks for KUVO2_SHARED_SECONDS (default 300), a
#              rebuild every KUVO2_SHARED_REBUILD_SECONDS (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
export KUVO2_KILLS=${KUVO2_KILLS:-1000} KUVO2_EDITOR_OPS=${KUVO2_EDITOR_OPS:-1500} KUVO2_SOAK_KEYS=${KUVO2_SOAK_KEYS:-100000}
export KUVO2_EDIT_SOAK_SESSIONS=${KUVO2_EDIT_SOAK_SESSIONS:-20000} KUVO2_CHURN_CHANGES=${KUVO2_CHURN_CHANGES:-100000}
export KUVO2_SHARED_OPS=${KUVO2_SHARED_OPS:-20000} KUVO2_SHARED_SECONDS=${KUVO2_SHARED_SECONDS:-300}
export KUVO2_SHARED_REBUILD_SECONDS=${KUVO2_SHARED_REBUILD_SECONDS:-60}
build/tests/reliability_tests
build/tests/browse_tests --gtest_filter='Soak.*:EditSoak.*'
build/tests/engine_tests --gtest_filter='NtxChurn.*'
scripts/fuzz.sh "${FUZZ_SECONDS:-600}"
