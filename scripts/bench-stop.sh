#!/usr/bin/env bash
# Stop-latency benchmark: a 1,000,000-row EFD C170 staging file loaded the
# way imports load it, stopped at several points of the load (rows
# streaming in, the index rebuild at the end); prints the time from the
# stop request to the end of the job (min/median/max; target below 0.5 s).
# Usage: scripts/bench-stop.sh [ROWS] [FRACTION...]
set -euo pipefail
cd "$(dirname "$0")/.."
ROWS=${1:-1000000}
shift || true
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" -j"$(nproc)" --target kalvix-bench-load kalvix-bench-stop >/dev/null
WORK=$(mktemp -d /tmp/kalvix-bench-stop.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
FILE="$WORK/EFD_C170.efd"

"$BUILD_DIR/bench/load/kalvix-bench-load" generate "$FILE" "$ROWS"
echo "arquivo: $ROWS linhas, $(du -m "$FILE" | cut -f1) MB"
"$BUILD_DIR/bench/stop/kalvix-bench-stop" "$WORK" "$FILE" "$@"
