#!/usr/bin/env bash
# Staging-reader benchmark: 1,000,000 EFD C170 staging rows loaded row by
# row and through the engine-side staging reader, in one run, interleaved,
# without indexes, with live indexes and with index deferral; medians of
# RUNS runs (rows/s, ratio, peak memory), then the per-file cost of small
# files. Compare the ratios: figures on a shared machine are noisy.
# Usage: scripts/bench-udr.sh [ROWS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
ROWS=${1:-1000000}
RUNS=${2:-5}
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" -j6 --target kalvix-bench-load kalvix-bench-udr kalvix_udr >/dev/null
WORK=$(mktemp -d /tmp/kalvix-bench-udr.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
FILE="$WORK/EFD_C170.efd"

"$BUILD_DIR/bench/load/kalvix-bench-load" generate "$FILE" "$ROWS"
echo "arquivo: $ROWS linhas, $(du -m "$FILE" | cut -f1) MB"
cat "$FILE" >/dev/null  # warm the page cache for both contenders alike
"$BUILD_DIR/bench/udr/kalvix-bench-udr" "$WORK" "$FILE" "$RUNS"
