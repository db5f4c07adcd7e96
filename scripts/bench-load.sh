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

# Runs one contender; prints its line and peak memory, leaves its seconds in $secs.
run() {
  local name=$1; shift
  /usr/bin/time -f "%M" -o "$WORK/mem" "$@" > "$WORK/out"
  secs=$(awk -v m="$name" '$1 == m {print $3}' "$WORK/out")
  echo "$(cat "$WORK/out")  (pico de memória: $(cat "$WORK/mem") KB)"
}
run floor "$BENCH" floor "$FILE"; floor=$secs
run plain "$BENCH" plain "$WORK/plain/DB" "$FILE"; plain=$secs
run loader "$BENCH" loader "$WORK/loader/DB" "$FILE"; loader=$secs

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
  runuser -u postgres -- psql -q -h "$WORK" -p 54329 -c "\\copy c170 from '$FILE' with (format text, delimiter '|', null '', encoding 'WIN1252')" postgres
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
