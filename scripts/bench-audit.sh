#!/usr/bin/env bash
# Audit pack benchmark: the 20 checks of "Pacote EFD ICMS/IPI" on a case of
# ROWS C170 items (one generated EFD file, imported into a data folder of
# its own), run as one pack and one by one as the query window runs them
# (validation, parameters, text file and workbook each; their times summed),
# each mode in its own process, twice in turns (the faster run counts).
# Prints the seconds, the ratio pack / one by one (target: at most 1.10),
# the peak memory (ru_maxrss) of each mode, the peaks on a case of a quarter
# of the rows beside them (flat: the pack must not grow with the rows more
# than the queries themselves do run one by one), and the pack once more
# after another taxpayer's EFD is stored beside the case (its findings must
# not change).
# Usage: scripts/bench-audit.sh [ROWS]
set -euo pipefail
cd "$(dirname "$0")/.."
ROWS=${1:-1000000}
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-2}
cmake --build "$BUILD_DIR" -j"$JOBS" --target kalvix-bench-audit >/dev/null
BENCH="$BUILD_DIR/bench/audit/kalvix-bench-audit"
WORK=$(mktemp -d /tmp/kalvix-bench-audit.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
export FIREBIRD_LOCK="$WORK/lock"
mkdir -p "$FIREBIRD_LOCK"

"$BENCH" prepare "$WORK/grande/DB" "$ROWS"
"$BENCH" prepare "$WORK/pequeno/DB" $((ROWS / 4))

# "mode checks seconds peak-KB findings"; the per-check lines go to the log.
run() {
  echo "== $1 $(basename "$(dirname "$2")") ==" >>"$WORK/checks.log"
  "$BENCH" "$1" "$2" 2>>"$WORK/checks.log"
}
best() {  # the faster of two lines
  awk 'NR == 1 || $3 < s { s = $3; l = $0 } END { print l }'
}
pack1=$(run pack "$WORK/grande/DB")
alone1=$(run alone "$WORK/grande/DB")
pack2=$(run pack "$WORK/grande/DB")
alone2=$(run alone "$WORK/grande/DB")
pack=$(printf "%s\n%s\n" "$pack1" "$pack2" | best)
alone=$(printf "%s\n%s\n" "$alone1" "$alone2" | best)
small=$(run pack "$WORK/pequeno/DB")
aloneSmall=$(run alone "$WORK/pequeno/DB")
# The stock count is the one check whose own sorts and hash joins grow with
# the rows (in the engine, alone as in the pack): without it, at both sizes.
withoutCount=$("$BENCH" pack "$WORK/grande/DB" Levantamento 2>/dev/null)
withoutCountSmall=$("$BENCH" pack "$WORK/pequeno/DB" Levantamento 2>/dev/null)
"$BENCH" other "$WORK/grande/DB" >/dev/null
mixed=$(run pack "$WORK/grande/DB")

read -r _ checks packSeconds packPeak packFindings <<<"$pack"
read -r _ _ aloneSeconds alonePeak aloneFindings <<<"$alone"
read -r _ _ smallSeconds smallPeak _ <<<"$small"
read -r _ _ aloneSmallSeconds aloneSmallPeak _ <<<"$aloneSmall"
read -r _ withoutChecks withoutSeconds withoutPeak _ <<<"$withoutCount"
read -r _ _ withoutSmallSeconds withoutSmallPeak _ <<<"$withoutCountSmall"
read -r _ _ mixedSeconds mixedPeak mixedFindings <<<"$mixed"

printf "%-34s %9s %10s %9s\n" modo segundos "pico KB" achados
printf "%-34s %9s %10s %9s\n" "pacote ($checks consultas)" "$packSeconds" "$packPeak" "$packFindings"
printf "%-34s %9s %10s %9s\n" "uma a uma (soma)" "$aloneSeconds" "$alonePeak" "$aloneFindings"
printf "%-34s %9s %10s\n" "pacote, 1/4 das linhas" "$smallSeconds" "$smallPeak"
printf "%-34s %9s %10s\n" "uma a uma, 1/4 das linhas" "$aloneSmallSeconds" "$aloneSmallPeak"
printf "%-34s %9s %10s\n" "pacote sem o levantamento ($withoutChecks)" "$withoutSeconds" "$withoutPeak"
printf "%-34s %9s %10s\n" "  o mesmo, 1/4 das linhas" "$withoutSmallSeconds" "$withoutSmallPeak"
printf "%-34s %9s %10s %9s\n" "pacote, outro contribuinte na base" "$mixedSeconds" "$mixedPeak" "$mixedFindings"
echo "razão pacote / uma a uma: $(echo "scale=2; $packSeconds / $aloneSeconds" | bc)x (meta: até 1,10x)"
echo "memória, pico com todas as linhas / com 1/4 delas: pacote $(echo "scale=2; $packPeak / $smallPeak" | bc)x," \
  "uma a uma $(echo "scale=2; $alonePeak / $aloneSmallPeak" | bc)x, pacote sem o levantamento" \
  "$(echo "scale=2; $withoutPeak / $withoutSmallPeak" | bc)x (o motor embutido, com o seu cache e as suas ordenações, está no processo)"
echo "outro contribuinte na base / só o caso: $(echo "scale=2; $mixedSeconds / $packSeconds" | bc)x (achados iguais: o outro fica fora)"
echo
echo "tempo de cada consulta (pacote e uma a uma, em ordem de execução):"
cat "$WORK/checks.log"
