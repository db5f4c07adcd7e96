#!/usr/bin/env bash
# Import window benchmark (not a test): an EFD file of about LINES lines
# imported on a plain worker, in the EFD import window, and on the plain
# worker again, in one run. Prints the seconds with and without the window,
# their ratio, and the longest gap between two turns of the window's event
# loop while the import ran: what a user would feel as a frozen window.
# Usage: scripts/bench-importwin.sh [LINES]
set -euo pipefail
cd "$(dirname "$0")/.."
LINES=${1:-1000000}
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" -j2 --target kalvix kalvix-spedgen kalvix-bench-importwin >/dev/null
WORK=$(mktemp -d /tmp/kalvix-bench-importwin.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
DIR="$WORK/DB"
./kalvix --data-dir "$DIR" db init --forced-writes false --no-catalogue >/dev/null
"$BUILD_DIR/bench/sped/kalvix-spedgen" --layout efd --lines "$LINES" "$WORK/efd.txt" >/dev/null
read -r lines plain window ratio turns longest p99 posted rows < <("$BUILD_DIR/bench/importwin/kalvix-bench-importwin" "$DIR" "$WORK/efd.txt")
printf "%-48s %s\n" "linhas do arquivo" "$lines" "segundos sem janela (média de duas)" "$plain" \
  "segundos na janela" "$window" "janela / sem janela" "$ratio" "voltas do laço de eventos" "$turns" \
  "maior intervalo sem voltar (ms)" "$longest" "percentil 99 dos intervalos (ms)" "$p99" \
  "eventos postados pela importação" "$posted" "linhas da grade no fim" "$rows"
