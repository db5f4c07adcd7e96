#!/usr/bin/env bash
# Export benchmark: ROWS rows of mixed columns (integers, texts, decimals,
# doubles, dates) bulk-loaded into a temporary data folder, then a plain
# fetch of every row, the text export, the .xlsx export by our own writer
# (xlsx) and by libxlsxwriter (lxw), and text and .xlsx together, each in
# its own process, with rows/s, the ratio to the plain fetch, peak memory
# (ru_maxrss) and the size of the file written (the workbook when there is
# one).
# Usage: scripts/bench-export.sh [ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."
ROWS=${1:-1000000}
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" -j2 --target kalvix-bench-export >/dev/null
BENCH="$BUILD_DIR/bench/export/kalvix-bench-export"
WORK=$(mktemp -d /tmp/kalvix-bench-export.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
DIR="$WORK/DB"

"$BENCH" prepare "$DIR" "$ROWS"
fetch=""
printf "%-6s %10s %9s %10s %8s %10s %12s\n" modo linhas segundos linhas/s razão "pico KB" bytes
for mode in fetch text xlsx lxw both; do
  line=$("$BENCH" "$mode" "$DIR")
  read -r name rows seconds rate peak bytes <<<"$line"
  [ "$mode" = fetch ] && fetch=$seconds
  ratio=$(echo "scale=2; $seconds / $fetch" | bc)
  printf "%-6s %10s %9s %10s %8s %10s %12s\n" "$name" "$rows" "$seconds" "$rate" "${ratio}x" "$peak" "$bytes"
done
ls -l "$DIR/Exports"
