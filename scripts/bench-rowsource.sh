#!/usr/bin/env bash
# Row source benchmark: loads ROWS generated EFD C170 rows (default
# 5,000,000) with the project's loader, then prints the time until the first
# chunk is available through a row source and the full fetch throughput of
# the row source (the table read, split over several attachments, and the
# same read on one) against a Cursor::text loop over the same rows.
# Usage: [ROUNDS=2] [READERS=0] scripts/bench-rowsource.sh [ROWS] [CHUNK_ROWS]
# (READERS: attachments the table read is split over; 0: as the machine suits)
set -euo pipefail
cd "$(dirname "$0")/.."
ROWS=${1:-5000000}
CHUNK=${2:-100000}
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target kalvix-bench-load kalvix-bench-rowsource >/dev/null
LOAD="$BUILD_DIR/bench/load/kalvix-bench-load"
BENCH="$BUILD_DIR/bench/rowsource/kalvix-bench-rowsource"
WORK=$(mktemp -d /tmp/kalvix-bench-rowsource.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

"$LOAD" generate "$WORK/EFD_C170.efd" "$ROWS"
"$LOAD" loader "$WORK/DB" "$WORK/EFD_C170.efd" off >/dev/null
rm -f "$WORK/EFD_C170.efd"
echo "banco: $(du -m "$WORK/DB" | tail -1 | cut -f1) MB"
"$BENCH" "$WORK/DB" "$CHUNK" "${ROUNDS:-2}" "${READERS:-0}"
