#!/usr/bin/env bash
# SPED import benchmark: generates an EFD ICMS/IPI and an EFD-Contribuições
# file of about LINES lines and prints, for each, the floor (read and split),
# the routing stage, the loads, the whole import, the same rows bulk-loaded
# alone, lines/s, MB/s, the ratio end-to-end / (floor + bulk-load) and the
# peak memory.
# Usage: scripts/bench-sped.sh [LINES] [efd|epc|both]
set -euo pipefail
cd "$(dirname "$0")/.."
LINES=${1:-1000000}
WHICH=${2:-both}
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-2}
cmake --build "$BUILD_DIR" -j"$JOBS" --target bench_sped >/dev/null
WORK=$(mktemp -d /tmp/kalvix-bench-sped.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
"$BUILD_DIR/bench/sped/bench_sped" --lines "$LINES" --layout "$WHICH" --work "$WORK"
