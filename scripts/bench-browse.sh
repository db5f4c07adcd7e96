#!/usr/bin/env bash
# Table browser benchmark: loads ROWS generated EFD C170 rows (default
# 5,000,000) with the project's loader, then prints, in one run, the
# browser's times (first packet of 100,000 rows, row count, a filter on an
# indexed column) and memory against the rows fetched; the real window
# (offscreen without a display) scrolled to the end of its fetched rows
# packet after packet, and with "Exibir todos registros", with the longest
# pause of its event loop; and the same statements through the database's
# own command-line tool (isql-fb) for comparison.
# Usage: [ROUNDS=2] scripts/bench-browse.sh [ROWS] [PACKETS]
set -euo pipefail
cd "$(dirname "$0")/.."
ROWS=${1:-5000000}
PACKETS=${2:-10}
ROUNDS=${ROUNDS:-2}
BUILD_DIR=${BUILD_DIR:-build}

ISQL=$(command -v isql-fb || true)
if [ -z "$ISQL" ]; then
  echo "isql-fb não encontrado: instale o pacote firebird3.0-utils (apt-get install firebird3.0-utils)." >&2
  exit 1
fi

cmake --build "$BUILD_DIR" -j"$(( $(nproc) < 6 ? $(nproc) : 6 ))" \
  --target kalvix-bench-load kalvix-bench-browse kalvix-bench-browse-window >/dev/null
LOAD="$BUILD_DIR/bench/load/kalvix-bench-load"
BENCH="$BUILD_DIR/bench/browse/kalvix-bench-browse"
WINDOW="$BUILD_DIR/bench/browse/kalvix-bench-browse-window"
WORK=$(mktemp -d /tmp/kalvix-bench-browse.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

"$LOAD" generate "$WORK/EFD_C170.efd" "$ROWS"
"$LOAD" loader "$WORK/DB" "$WORK/EFD_C170.efd" off >/dev/null
rm -f "$WORK/EFD_C170.efd"
echo "banco: $(du -m "$WORK/DB" | tail -1 | cut -f1) MB"

# The browser's engine. /usr/bin/time gives the process's peak memory.
/usr/bin/time -f "pico de memória do processo: %M KB" "$BENCH" "$WORK/DB" "$PACKETS" "$ROUNDS"

echo
echo "janela do navegador (TfrmConsultaGeral), rolada até o fim das linhas buscadas:"
"$WINDOW" "$WORK/DB" "$PACKETS" 0 2>/dev/null
"$WINDOW" "$WORK/DB" "$PACKETS" 1 2>/dev/null

# The same reads through isql-fb (embedded, its own process, output thrown
# away): the first packet, the count and the indexed filter. Best of ROUNDS.
export FIREBIRD_LOCK="$WORK/isql-lock"
mkdir -p "$FIREBIRD_LOCK"
MIDDLE=$((ROWS / 6 + 1))
isql_seconds() {
  local best=""
  for _ in $(seq "$ROUNDS"); do
    local start end
    start=$(date +%s.%N)
    echo "$1" | "$ISQL" -q -user SYSDBA "$WORK/DB/UPDATE.FDB" >/dev/null
    end=$(date +%s.%N)
    local took
    took=$(echo "$end - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$took < $best" | bc)" = 1 ]; then best=$took; fi
  done
  printf "%.3f" "$best"
}
echo
echo "isql-fb (processo, conexão e saída formatada incluídos):"
printf "  %-52s %8s s\n" "select first 100000 * from EFD_C170" \
  "$(isql_seconds "select first 100000 * from EFD_C170;")"
printf "  %-52s %8s s\n" "select count(*) from EFD_C170" "$(isql_seconds "select count(*) from EFD_C170;")"
printf "  %-52s %8s s\n" "select * from EFD_C170 where COD_C100 in ($MIDDLE)" \
  "$(isql_seconds "select * from EFD_C170 where COD_C100 in ($MIDDLE);")"
