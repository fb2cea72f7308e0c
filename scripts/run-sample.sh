#!/usr/bin/env bash
# Builds the three programs and the bundled sample table (the release
# preset: no tests, no benchmarks), installing only the Debian packages
# that needs, then opens the sample in the order of its index. Afterwards
# it says where the programs and the sample are.
#   scripts/run-sample.sh            build, then browse the sample
#   scripts/run-sample.sh --no-run   build only (and say where things are)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build-release"

run=1
if [ "${1:-}" = "--no-run" ]; then run=0; shift; fi

echo "Building kuvo2, kuvo2-index, kuvo2-table and the sample table in $build:"
echo "This takes about 5 to 10 minutes on a 2-core machine, plus the Debian packages still missing."
scripts/deps.sh programs
cmake --preset release
cmake --build --preset release --target kuvo2 kuvo2-index kuvo2-table sample

cat <<TEXT

Built. The programs and the sample are here:
  $build/src/app/kuvo2
  $build/src/app/kuvo2-index
  $build/src/app/kuvo2-table
  $build/sample/CLIENTS.DBF  (with CLIENTS.NTX and CLIENTS.dbt)
Run them by their full path, for example:
  cd $build/sample && $build/src/app/kuvo2 CLIENTS.DBF CLIENTS.NTX
  $build/src/app/kuvo2-table info $build/sample/CLIENTS.DBF
or put them on your PATH:  export PATH="$build/src/app:\$PATH"
or install them (with their manual pages):  sudo cmake --install $build --prefix /usr/local
TEXT

[ "$run" -eq 1 ] || exit 0
cd "$build/sample"
exec "$build/src/app/kuvo2" CLIENTS.DBF CLIENTS.NTX "$@"
