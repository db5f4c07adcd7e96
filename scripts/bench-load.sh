#!/usr/bin/env bash
# Bulk-load benchmark: 1,000,000 staging rows shaped like EFD C170.
# Prints the parse floor, a plain prepared INSERT loop on a database with
# the engine's defaults, the project's loader, and (when a PostgreSQL
# server is installed) PostgreSQL COPY of the same file, with ratios.
# Usage: scripts/bench-load.sh [ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."
ROWS=${1:-1000000}
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" -j"$(nproc)" --target kalvix-bench-load >/dev/null
BENCH="$BUILD_DIR/bench/load/kalvix-bench-load"
WORK=$(mktemp -d /tmp/kalvix-bench-load.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
FILE="$WORK/EFD_C170.efd"

"$BENCH" generate "$FILE" "$ROWS"
echo "arquivo: $ROWS linhas, $(du -m "$FILE" | cut -f1) MB"
cat "$FILE" >/dev/null  # warm the page cache for every contender alike

run() { /usr/bin/time -f "%M" -o "$WORK/mem" "$@"; echo "  pico de memória: $(cat "$WORK/mem") KB"; }
floor=$(run "$BENCH" floor "$FILE" | tee /dev/stderr | awk '/^floor/{print $3}')
plain=$(run "$BENCH" plain "$WORK/plain/DB" "$FILE" | tee /dev/stderr | awk '/^plain/{print $3}')
loader=$(run "$BENCH" loader "$WORK/loader/DB" "$FILE" | tee /dev/stderr | awk '/^loader/{print $3}')

copy=""
PGBIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | tail -1 || true)
if [ -n "$PGBIN" ] && id postgres >/dev/null 2>&1; then
  PGDATA="$WORK/pg"; mkdir -p "$PGDATA"; chown postgres "$WORK" "$PGDATA"; chmod 755 "$WORK"; chmod 644 "$FILE"
  runuser -u postgres -- "$PGBIN/initdb" -D "$PGDATA" -A trust >/dev/null
  runuser -u postgres -- "$PGBIN/pg_ctl" -D "$PGDATA" -o "-k $WORK -p 54329 -c listen_addresses=''" -l "$WORK/pg.log" start >/dev/null
  cols=$(tr -cd '|' < <(head -1 "$FILE") | wc -c)
  ddl="create table c170 ("; for i in $(seq 1 "$cols"); do ddl+="c$i text,"; done; ddl+="x text)"
  runuser -u postgres -- psql -q -h "$WORK" -p 54329 -c "$ddl" postgres
  start=$(date +%s.%N)
  runuser -u postgres -- psql -q -h "$WORK" -p 54329 -c "\\copy c170 from '$FILE' with (format text, delimiter '|', null '')" postgres
  copy=$(echo "$(date +%s.%N) - $start" | bc)
  echo "copy $ROWS $copy"
  runuser -u postgres -- "$PGBIN/pg_ctl" -D "$PGDATA" stop >/dev/null
fi

echo
printf "%-28s %10s %12s\n" "caminho" "segundos" "linhas/s"
for pair in "leitura (piso):$floor" "INSERT simples:$plain" "carregador do Kalvix:$loader" ${copy:+"PostgreSQL COPY:$copy"}; do
  name=${pair%%:*}; secs=${pair##*:}
  printf "%-28s %10.2f %12.0f\n" "$name" "$secs" "$(echo "$ROWS / $secs" | bc -l)"
done
echo
printf "carregador / INSERT simples: %.2fx mais rápido\n" "$(echo "$plain / $loader" | bc -l)"
[ -n "$copy" ] && printf "tempo do carregador / tempo do COPY: %.2fx\n" "$(echo "$loader / $copy" | bc -l)"
