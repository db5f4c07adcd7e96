#!/usr/bin/env bash
# UI-stall benchmark (not a test): ROWS rows bulk-loaded into a temporary
# data folder, then exported (text and .xlsx) on the desktop's worker while
# the UI thread runs its event loop and the log window takes the progress
# lines. Prints the longest gap between two event-loop turns: what a user
# would feel as a frozen window.
# Usage: scripts/bench-gui.sh [ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."
ROWS=${1:-1000000}
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" -j2 --target kalvix-bench-export kalvix-bench-gui >/dev/null
WORK=$(mktemp -d /tmp/kalvix-bench-gui.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
DIR="$WORK/DB"
"$BUILD_DIR/bench/export/kalvix-bench-export" prepare "$DIR" "$ROWS" >/dev/null
read -r rows seconds turns longest at steady p99 lines < <("$BUILD_DIR/bench/gui/kalvix-bench-gui" "$DIR")
printf "%-40s %s\n" "linhas exportadas" "$rows" "segundos" "$seconds" "voltas do laço de eventos" "$turns" \
  "linhas no log" "$lines" "maior intervalo sem voltar (ms)" "$longest" "  terminado aos (s)" "$at" "maior depois do primeiro segundo (ms)" "$steady" "percentil 99 dos intervalos (ms)" "$p99"
