#!/usr/bin/env bash
# Pictures of every window of the desktop, in both themes, saved to
# docs/screenshots/: the program runs under a virtual X server (Xvfb) on a
# data folder of its own with a few queries in its recent list, saves its
# windows (kalvix-desktop --screenshot DIR) and ends.
# Usage: scripts/screenshots.sh [OUTPUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=${1:-docs/screenshots}
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" -j2 --target kalvix kalvix-desktop >/dev/null

WORK=$(mktemp -d /tmp/kalvix-screenshots.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
DIR="$WORK/DB"
k() { ./kalvix --data-dir "$DIR" "$@"; }
k db init >/dev/null
# Files for the NF-e, CT-e and SINTEGRA windows in the middle of an import,
# from the sample generators (built with the benchmarks).
DOCUMENTS="$WORK/documents"
if cmake --build "$BUILD_DIR" -j2 --target kalvix-nfegen gen_cte_folder gen_sintegra >/dev/null 2>&1; then
  mkdir -p "$DOCUMENTS"
  "$BUILD_DIR/bench/nfe/kalvix-nfegen" "$DOCUMENTS/nfe" --count 600 --subfolders 2 >/dev/null
  "$BUILD_DIR/bench/cte/gen_cte_folder" "$DOCUMENTS/cte" 400 >/dev/null
  "$BUILD_DIR/bench/cte/gen_sintegra" "$DOCUMENTS/sintegra.txt" 400
  export KALVIX_SCREENSHOT_DOCUMENTS="$DOCUMENTS"
else
  echo "aviso: sem os geradores de exemplos (KALVIX_BUILD_BENCH): janelas de NF-e, CT-e e Sintegra só paradas" >&2
fi
k import efd tests/data/sped/efd_icms_ipi_exemplo.txt >/dev/null
# Runs of a few catalogue queries fill the recent-queries list (a run is
# recorded also when its query finds nothing). The last one, at the top,
# is run again by the desktop for the log window's picture.
for query in \
  "@NFE|NF-e de saída emitida e não escriturada na EFD" \
  "@ECD|Partidas dobradas: débitos × créditos × valor do lançamento (I200/I250)" \
  "@NFE|Quebra de sequência numérica das NF-e emitidas" \
  "@EFD|Período e completude da EFD: datas fora do período, datas impossíveis e registros obrigatórios ausentes" \
  "@EFD|Resumo por CFOP e CST (modelo)"; do
  k query run "${query%%|*}" "${query#*|}" </dev/null >/dev/null 2>&1 || true
done

# The public EFD sample gives the table browser rows to show.
k import efd tests/data/sped/efd_icms_ipi_exemplo.txt >/dev/null

# The import windows import the samples (and stop half way, so the data
# folder keeps what it has). The folder batch scans a folder with the EFD
# sample and an EFD-Contribuições of the same month: the public sample's
# period moved to the EFD's.
INPUTS="$WORK/SPED"
mkdir -p "$INPUTS"
cp tests/data/sped/efd_icms_ipi_exemplo.txt tests/data/sped/ecd_exemplo.txt tests/data/sped/ecf_exemplo.txt "$INPUTS/"
sed '1s/|01042011|30042011|/|01062008|30062008|/' tests/data/sped/efd_contribuicoes_exemplo.txt \
  >"$INPUTS/efd_contribuicoes_062008.txt"

mkdir -p "$OUT"
# A screen of 1366x768, the size most of our users have.
KALVIX_SCREENSHOT_INPUTS="$INPUTS" LANG=pt_BR.UTF-8 xvfb-run --auto-servernum --server-args="-screen 0 1366x768x24" \
  "$BUILD_DIR/gui/kalvix-desktop" --data-dir "$DIR" --screenshot "$OUT"
