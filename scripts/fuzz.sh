#!/usr/bin/env bash
# Fuzzes each target for SECONDS (default 600) with libFuzzer, two at a
# time. New inputs are kept under build-fuzz/corpus/; crashes are written
# there too (crash-*) and should become regression inputs in
# tests/fuzz/corpus/<target>/ (the test suite replays those).
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(tableReader memoReader indexReader cdxReader mdxReader expression keyDecoder colourString)
declare -A corpus=([tableReader]=table [memoReader]=memo [indexReader]=index [cdxReader]=cdx [mdxReader]=mdx [expression]=expression
                   [keyDecoder]=keys [colourString]=colour)
if [ "$(id -u)" -eq 0 ] && ! dpkg -s clang >/dev/null 2>&1; then apt-get install -y -qq clang >/dev/null; fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
run() {
  local t=$1 dir=build-fuzz/corpus/${corpus[$1]}
  mkdir -p "$dir"
  cp -n tests/fuzz/corpus/${corpus[$1]}/* "$dir"/ 2>/dev/null || true
  build-fuzz/tests/fuzz/fuzz_$t "$dir" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/corpus/$t-" >"build-fuzz/$t.log" 2>&1 || true
  echo "$t: $(grep -o 'stat::number_of_executed_units: [0-9]*' "build-fuzz/$t.log" | awk '{print $2}') runs," \
       "$(grep -E '^#[0-9]+.*(DONE|cov:)' "build-fuzz/$t.log" | tail -1 | grep -o 'cov: [0-9]*' || true)," \
       "crashes: $(ls build-fuzz/corpus/$t-crash-* build-fuzz/corpus/$t-leak-* build-fuzz/corpus/$t-timeout-* 2>/dev/null | wc -l)"
}
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  run "${targets[i]}" &
  [ $((i + 1)) -lt ${#targets[@]} ] && run "${targets[i + 1]}" &
  wait
done
