#!/usr/bin/env bash
# End-to-end NF-e import benchmark: 20,000 generated NF-e (10 items on
# average) imported into a fresh data folder.
# Usage: scripts/bench-nfe.sh [--count N] [--items M] [--block-size B]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD_DIR" -j"${JOBS:-2}" --target kalvix-nfe-bench >/dev/null
export FIREBIRD_LOCK=${FIREBIRD_LOCK:-/tmp/fblock-${USER:-$(id -u)}}
mkdir -p "$FIREBIRD_LOCK"
"$BUILD_DIR/bench/nfe/kalvix-nfe-bench" --count 20000 --items 10 "$@"
