#!/usr/bin/env bash
# NF-e import window benchmark (not a test): a generated folder of about
# DOCUMENTS NF-e (with events, voided ranges and broken files) imported on
# a plain worker, in the NF-e window with its notices on, and on the plain
# worker again, in one run. Prints the seconds with and without the window,
# their ratio, and the longest gap between two turns of the window's event
# loop while the import ran: what a user would feel as a frozen window.
# Usage: scripts/bench-docwin.sh [DOCUMENTS]
set -euo pipefail
cd "$(dirname "$0")/.."
DOCUMENTS=${1:-20000}
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" -j2 --target kalvix kalvix-nfegen kalvix-bench-docwin >/dev/null
WORK=$(mktemp -d /tmp/kalvix-bench-docwin.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
DIR="$WORK/DB"
./kalvix --data-dir "$DIR" db init --forced-writes false --no-catalogue >/dev/null
"$BUILD_DIR/bench/nfe/kalvix-nfegen" "$WORK/nfe" --count "$DOCUMENTS" >/dev/null
read -r files plain window ratio turns longest p99 posted rows < <("$BUILD_DIR/bench/docwin/kalvix-bench-docwin" "$DIR" "$WORK/nfe")
printf "%-48s %s\n" "arquivos da pasta" "$files" "segundos sem janela (média de duas)" "$plain" \
  "segundos na janela" "$window" "janela / sem janela" "$ratio" "voltas do laço de eventos" "$turns" \
  "maior intervalo sem voltar (ms)" "$longest" "percentil 99 dos intervalos (ms)" "$p99" \
  "eventos postados pela importação" "$posted" "linhas da grade no fim" "$rows"
